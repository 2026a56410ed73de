#pragma once
// The process's own facilities: its console, the per-user data folder, the single-instance
// lock, and starting other programs.

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/result.hpp"

namespace quorbelin::platform {

/// Keeps standard output and error only when `debug` is set and they lead somewhere (a
/// terminal, a pipe or a file); otherwise points both at the null device.
void apply_console_rule(bool debug);

/// The per-user application-data folder ("APPDATA"): $XDG_DATA_HOME, else $HOME/.local/share;
/// none when neither variable is set.
std::optional<std::string> app_data_variable();

/// An open lock file with an exclusive lock on all of it; the lock goes with the process.
struct InstanceLock {
  int descriptor = -1;
};

/// Why the instance lock could not be had.
enum class LockFailure {
  open_failed,  ///< the lock file cannot be opened or created
  refused,      ///< another process holds the lock, or the lock call failed
};

/// Opens (creating or truncating) the lock file and takes a non-blocking exclusive lock on the
/// whole file. The handle stays open for the life of the process.
std::variant<InstanceLock, LockFailure> take_instance_lock(const std::filesystem::path& path);

/// Starts a program with the given arguments (an argument vector, never a shell) and its
/// standard streams on the null device; nobody waits for it. Fails when it cannot start.
Status start_process(const std::filesystem::path& program,
                     const std::vector<std::string>& arguments = {});

}  // namespace quorbelin::platform
