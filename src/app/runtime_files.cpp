#include "app/runtime_files.hpp"

#include <system_error>
#include <vector>

#include "base/config.hpp"
#include "base/debug_log.hpp"
#include "base/runtime_folder.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/trusted_file.hpp"

namespace quorbelin {

Result<std::optional<std::string>> read_config_file(const std::filesystem::path& path) {
  // Whoever can change a configuration file chooses the service, its token and the
  // dictionary key. A megabyte is far more than any configuration file holds.
  return platform::read_trusted_file(path, 1 << 20);
}

std::optional<std::filesystem::path> user_config_file() {
  auto home = platform::config_home();
  if (!home) return std::nullopt;
  return *home / "quorbelin" / "quorbelin.conf";
}

std::vector<DataMapFolder> dictionary_folders(const Args& args) {
  std::vector<DataMapFolder> folders{{runtime_path("./map-data/")}};
  if (args.dev) return folders;
  // The user's own shorthands need no root: the data folder is theirs.
  if (auto data = app_data_dir()) folders.push_back({(*data / "map-data").string(), true});
  return folders;
}

void use_runtime_files(const Args& args) {
  if (args.dev) {
    // Development keeps everything in the working folder: its quorbelin.conf alone.
    set_config_files({"quorbelin.conf"}, read_config_file);
    return;
  }
  std::filesystem::path folder = runtime_folder_of(platform::executable_path());
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error))
    debug_log("Runtime folder not found: " + folder.string());
  set_runtime_folder(folder);
  std::vector<std::filesystem::path> files{folder / "quorbelin.conf"};
  if (auto own = user_config_file()) files.push_back(*own);
  set_config_files(std::move(files), read_config_file);
}

}  // namespace quorbelin
