#pragma once
// Scratch folders of tests: a new empty one, and one that survives a death test's child.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace quorbelin::testing {

/// A new empty folder in the system's temporary folder, named PREFIX-XXXXXX; an empty path
/// when none could be made. The caller removes it.
inline std::filesystem::path make_scratch_folder(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

/// A scratch folder that a death test's child, which runs the test's set-up again, shares
/// with its parent: the parent makes it and names it in the environment variable, the child
/// finds it there, and only the parent removes it, so the child's abrupt end leaves nothing.
class SharedScratchFolder {
 public:
  SharedScratchFolder(const char* variable, const std::string& prefix) : variable_(variable) {
    if (const char* given = std::getenv(variable)) {
      path_ = given;
      return;
    }
    path_ = make_scratch_folder(prefix);
    EXPECT_FALSE(path_.empty());
    setenv(variable, path_.c_str(), 1);
    owner_ = true;
  }
  ~SharedScratchFolder() {
    if (!owner_) return;
    unsetenv(variable_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  SharedScratchFolder(const SharedScratchFolder&) = delete;
  SharedScratchFolder& operator=(const SharedScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  /// This process made the folder (it is not a death test's child).
  bool owner() const { return owner_; }

 private:
  const char* variable_;
  std::filesystem::path path_;
  bool owner_ = false;
};

}  // namespace quorbelin::testing
