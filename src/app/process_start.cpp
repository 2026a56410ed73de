#include "app/process_start.hpp"

#include "base/error_text.hpp"
#include "platform/paths.hpp"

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

std::variant<platform::InstanceLock, StartError> lock_instance(
    const std::filesystem::path& base_directory) {
  auto lock = platform::take_instance_lock(base_directory / "quorbelin.lock");
  if (auto* held = std::get_if<platform::InstanceLock>(&lock)) return *held;
  if (std::get<platform::LockFailure>(lock) == platform::LockFailure::open_failed)
    return StartError{"ConnectionAborted", "Quorbelin locking failed."};
  return StartError{"AddrInUse", "Quorbelin already Running."};
}

std::variant<platform::InstanceLock, StartError> claim_instance(const Args& args) {
  auto base = base_directory(args);
  if (auto* error = std::get_if<StartError>(&base)) return *error;
  return lock_instance(std::get<std::filesystem::path>(base));
}

}  // namespace quorbelin
