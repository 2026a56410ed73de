#include "platform/private_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "../support/https_test_server.hpp"

namespace quorbelin::platform {
namespace {

namespace fs = std::filesystem;

// Sets (or, with none, removes) an environment variable and restores it afterwards.
class EnvOverride {
 public:
  EnvOverride(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value) {
      setenv(name_.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  ~EnvOverride() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

fs::perms mode_of(const fs::path& path) {
  return fs::symlink_status(path).permissions();
}

class DownloadFolderTest : public ::testing::Test {
 protected:
  test::TempFolder root_;
  fs::path runtime_ = root_.path / "runtime";
  fs::path data_ = root_.path / "data";
  EnvOverride runtime_env_{"XDG_RUNTIME_DIR", runtime_.string()};
  EnvOverride data_env_{"XDG_DATA_HOME", data_.string()};

  void SetUp() override { fs::create_directory(runtime_); }
};

TEST_F(DownloadFolderTest, MadePrivateInTheRuntimeFolderElseTheDataFolder) {
  auto in_runtime = download_folder();
  ASSERT_TRUE(in_runtime) << in_runtime.error();
  EXPECT_EQ(*in_runtime, runtime_ / "quorbelin-downloads");
  EXPECT_EQ(mode_of(*in_runtime), fs::perms::owner_all);

  for (std::optional<std::string> runtime :
       {std::optional<std::string>(), std::optional<std::string>("relative")}) {
    EnvOverride no_runtime("XDG_RUNTIME_DIR", runtime);
    auto in_data = download_folder();
    ASSERT_TRUE(in_data) << in_data.error();
    EXPECT_EQ(*in_data, data_ / "Quorbelin" / "downloads");
    EXPECT_EQ(mode_of(*in_data), fs::perms::owner_all);
  }

  EnvOverride no_runtime("XDG_RUNTIME_DIR", std::nullopt);
  EnvOverride no_data("XDG_DATA_HOME", std::nullopt);
  EnvOverride no_home("HOME", std::nullopt);
  auto none = download_folder();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "Fail to access APPDATA dir.");
}

TEST_F(DownloadFolderTest, AnExistingFolderIsNarrowedALinkRefused) {
  auto folder = runtime_ / "quorbelin-downloads";
  fs::create_directory(folder);
  fs::permissions(folder, fs::perms::all);
  auto narrowed = download_folder();
  ASSERT_TRUE(narrowed) << narrowed.error();
  EXPECT_EQ(mode_of(folder), fs::perms::owner_all);

  fs::remove(folder);
  fs::create_directory(root_.path / "elsewhere");
  fs::create_directory_symlink(root_.path / "elsewhere", folder);
  auto linked = download_folder();
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().rfind("Cannot open " + folder.string(), 0), 0u) << linked.error();
}

TEST_F(DownloadFolderTest, AnotherUsersFolderIsRefused) {
  auto folder = runtime_ / "quorbelin-downloads";
  fs::create_directory(folder, runtime_);
  fs::permissions(folder, fs::perms::owner_all);
  if (::chown(folder.c_str(), 65534, 65534) != 0) {
    GTEST_SKIP() << "only root can give a folder to another user";
  }
  auto theirs = download_folder();
  ASSERT_FALSE(theirs);
  EXPECT_EQ(theirs.error(), folder.string() + " belongs to another user");
}

TEST(ReopenTest, ReadsTheSameFileWhateverItsNameLeadsToNow) {
  test::TempFolder folder;
  auto created = create_fresh_file(folder.path, "setup.exe");
  ASSERT_TRUE(created) << created.error();
  ASSERT_TRUE(write_all(*created, "original"));
  std::ofstream(folder.path / "other") << "other";
  fs::rename(folder.path / "other", folder.path / "setup.exe");
  auto reopened = reopen_read_only(*created);
  ASSERT_TRUE(reopened) << reopened.error();
  auto bytes = read_all(*reopened);
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "original");
  EXPECT_LT(::write(reopened->descriptor(), "x", 1), 0);  // read-only
}

}  // namespace
}  // namespace quorbelin::platform
