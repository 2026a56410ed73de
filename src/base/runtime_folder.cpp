/*
 * Holds the runtime folder in one function-local static that set_runtime_folder writes and
 * runtime_folder and runtime_path read, and derives that folder from the program file's location.
 */
#include "base/runtime_folder.hpp"

#include <system_error>

namespace quorbelin {
namespace {

std::filesystem::path& folder_slot() {
  static std::filesystem::path folder;
  return folder;
}

}  // namespace

std::filesystem::path runtime_folder_of(const std::filesystem::path& executable) {
  std::filesystem::path prefix = executable.parent_path().parent_path();
  std::error_code error;
  // A failed existence check counts as no build folder.
  if (std::filesystem::exists(prefix / "CMakeCache.txt", error)) return prefix / "run";
  return prefix / "share" / "quorbelin";
}

void set_runtime_folder(std::filesystem::path folder) {
  folder_slot() = std::move(folder);
}

const std::filesystem::path& runtime_folder() {
  return folder_slot();
}

std::string runtime_path(const std::string& name) {
  if (folder_slot().empty() || !name.starts_with("./")) return name;
  return (folder_slot() / name.substr(2)).string();
}

}  // namespace quorbelin
