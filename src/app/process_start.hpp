#pragma once
// The part of the process start that can refuse it: the base directory and the single-instance
// lock. A refusal ends the process with exit code 1 and one "Error: " line on standard error.

#include <filesystem>
#include <string>
#include <variant>

#include "app/args.hpp"
#include "platform/process.hpp"

namespace quorbelin {

/// Why the start was refused: an error kind («AddrInUse») and the message.
struct StartError {
  std::string kind;
  std::string message;
};

/// The line written to standard error for a refused start:
/// «Error: Custom { kind: AddrInUse, error: "Quorbelin already Running." }».
std::string start_error_line(const StartError& error);

/// The working directory (as the empty path) with `dev`, else `app_data_dir`.
std::variant<std::filesystem::path, StartError> base_directory(const Args& args);

/// Takes the lock on "quorbelin.lock" in the base directory; kept for the life of the process.
/// With `check_path` the lock file must also pass the rule of the files that no other user
/// could have written (`platform::open_trusted_file`), as in a working folder that others may
/// share.
std::variant<platform::InstanceLock, StartError> lock_instance(
    const std::filesystem::path& base_directory, bool check_path);

/// Both steps in order: the base directory, then the instance lock in it, its path checked
/// with `dev`.
std::variant<platform::InstanceLock, StartError> claim_instance(const Args& args);

}  // namespace quorbelin
