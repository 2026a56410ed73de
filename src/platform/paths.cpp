#include "platform/paths.hpp"

#include <optional>
#include <string>
#include <system_error>

#include "base/error_text.hpp"
#include "platform/private_files.hpp"
#include "platform/process.hpp"

namespace quorbelin {

Result<std::filesystem::path> app_data_dir() {
  std::optional<std::string> app_data = platform::app_data_variable();
  if (!app_data) return fail("Fail to access APPDATA dir.");
  std::filesystem::path parent(*app_data);
  std::error_code error;
  if (!std::filesystem::create_directories(parent, error) && error)
    return fail("Fail to create directories: " + system_error_debug(error));
  // Whoever can read the folder reads the selected applications in the store and sees when
  // the program runs; whoever can enter it can hold the lock file and block every start.
  return platform::private_folder(parent, "Quorbelin");
}

}  // namespace quorbelin
