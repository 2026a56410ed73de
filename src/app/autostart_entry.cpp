#include "app/autostart_entry.hpp"

#include <optional>
#include <system_error>

#include "base/error_text.hpp"
#include "base/runtime_folder.hpp"
#include "platform/process.hpp"

namespace quorbelin {
namespace {

bool is_there(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

bool system_entry_exists() {
  for (const auto& folder : platform::system_config_folders()) {
    if (is_there(folder / "autostart" / kAutostartEntryName)) return true;
  }
  return false;
}

}  // namespace

Result<std::optional<std::filesystem::path>> write_user_autostart_entry() {
  std::filesystem::path shipped = runtime_path(kShippedAutostartEntry);
  if (!is_there(shipped) || system_entry_exists()) return std::optional<std::filesystem::path>();
  auto home = platform::config_home();
  if (!home) return fail("No configuration folder for the autostart entry");
  std::filesystem::path folder = *home / "autostart";
  std::filesystem::path entry = folder / kAutostartEntryName;
  if (is_there(entry)) return std::optional<std::filesystem::path>();
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (!error) std::filesystem::copy_file(shipped, entry, error);
  if (error) return fail("Cannot write " + entry.string() + ": " + system_error_debug(error));
  return std::optional<std::filesystem::path>(entry);
}

}  // namespace quorbelin
