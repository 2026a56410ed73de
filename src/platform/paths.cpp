#include "platform/paths.hpp"

#include <optional>
#include <string>
#include <system_error>

#include "base/error_text.hpp"
#include "platform/process.hpp"

namespace quorbelin {

Result<std::filesystem::path> app_data_dir() {
  std::optional<std::string> app_data = platform::app_data_variable();
  if (!app_data) return fail("Fail to access APPDATA dir.");
  std::filesystem::path folder = std::filesystem::path(*app_data) / "Quorbelin";
  std::error_code error;
  // Anything already there counts, even a plain file: using it fails later, at the lock.
  if (std::filesystem::exists(std::filesystem::status(folder, error))) return folder;
  if (!std::filesystem::create_directories(folder, error) && error)
    return fail("Fail to create directories: " + system_error_debug(error));
  return folder;
}

}  // namespace quorbelin
