#include "app/process_start.hpp"

#include "base/error_text.hpp"
#include "platform/paths.hpp"
#include "platform/trusted_file.hpp"

namespace quorbelin {

std::string start_error_line(const StartError& error) {
  return "Error: " + custom_error_debug(error.kind, error.message);
}

std::variant<std::filesystem::path, StartError> base_directory(const Args& args) {
  if (args.dev) return std::filesystem::path();
  Result<std::filesystem::path> folder = app_data_dir();
  if (!folder) return StartError{"AddrNotAvailable", folder.error()};
  return *folder;
}

namespace {

// The verdict of the rule of trusted files on the lock file that was opened; else on whatever
// is at its name, so that one the system let us not open (another user's in a sticky folder)
// is named as theirs too.
Status lock_file_trusted(const std::filesystem::path& path,
                         const Result<platform::OpenFile>& file) {
  if (file) return platform::check_trusted_path(path, *file);
  auto found = platform::open_trusted_file(path);
  if (!found) return fail(found.error());
  return {};
}

}  // namespace

std::variant<platform::InstanceLock, StartError> lock_instance(
    const std::filesystem::path& base_directory, bool check_path) {
  const std::filesystem::path path = base_directory / "quorbelin.lock";
  auto file = platform::open_lock_file(path);
  // Checked before the lock is tried, so that a lock file another user planted and holds
  // locked is named as theirs, not taken for a running copy.
  if (check_path) {
    if (Status trusted = lock_file_trusted(path, file); !trusted)
      return StartError{"ConnectionAborted", trusted.error()};
  }
  // The system's error is not reported.
  if (!file) return StartError{"ConnectionAborted", "Quorbelin locking failed."};
  if (auto lock = platform::take_instance_lock(std::move(*file))) return *lock;
  return StartError{"AddrInUse", "Quorbelin already Running."};
}

std::variant<platform::InstanceLock, StartError> claim_instance(const Args& args) {
  auto base = base_directory(args);
  if (auto* error = std::get_if<StartError>(&base)) return *error;
  return lock_instance(std::get<std::filesystem::path>(base), args.dev);
}

}  // namespace quorbelin
