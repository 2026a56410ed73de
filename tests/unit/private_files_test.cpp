/*
 * Tests how the download folder is chosen and made private, and how open files are reread and read
 * by range. Each DownloadFolderTest points XDG_RUNTIME_DIR and XDG_DATA_HOME into a fresh
 * temporary folder through EnvOverride and creates only the runtime folder, at 0700; the tests
 * expect download_folder to create the data one. Nested EnvOverrides replace or drop a variable
 * for one scope and put the earlier value back when it ends. The last tests work on single open
 * files.
 */
#include "platform/private_files.hpp"

#include <fcntl.h>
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
  // The old value is read before anything changes; when the variable is unset, getenv gives null
  // and old_ stays empty, so the destructor unsets it again.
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

// symlink_status reads the entry itself, so a link is never mistaken for the private folder it
// points to.
fs::perms mode_of(const fs::path& path) {
  return fs::symlink_status(path).permissions();
}

class DownloadFolderTest : public ::testing::Test {
 protected:
  // Members initialise in declaration order: root_ must exist before the paths built from it, and
  // the paths before the overrides that use them.
  test::TempFolder root_;
  fs::path runtime_ = root_.path / "runtime";
  fs::path data_ = root_.path / "data";
  EnvOverride runtime_env_{"XDG_RUNTIME_DIR", runtime_.string()};
  EnvOverride data_env_{"XDG_DATA_HOME", data_.string()};

  void SetUp() override {
    fs::create_directory(runtime_);
    fs::permissions(runtime_, fs::perms::owner_all);
  }
};

TEST_F(DownloadFolderTest, MadePrivateInTheRuntimeFolderElseTheDataFolder) {
  auto in_runtime = download_folder();
  ASSERT_TRUE(in_runtime) << in_runtime.error();
  EXPECT_EQ(*in_runtime, runtime_ / "quorbelin-downloads");
  EXPECT_EQ(mode_of(*in_runtime), fs::perms::owner_all);

  // An unset runtime variable and a relative one must both fall back to the data folder.
  for (std::optional<std::string> runtime :
       {std::optional<std::string>(), std::optional<std::string>("relative")}) {
    EnvOverride no_runtime("XDG_RUNTIME_DIR", runtime);
    auto in_data = download_folder();
    ASSERT_TRUE(in_data) << in_data.error();
    EXPECT_EQ(*in_data, data_ / "Quorbelin" / "downloads");
    EXPECT_EQ(mode_of(*in_data), fs::perms::owner_all);
  }

  // With HOME gone as well, no data folder can be derived, so the call must fail.
  EnvOverride no_runtime("XDG_RUNTIME_DIR", std::nullopt);
  EnvOverride no_data("XDG_DATA_HOME", std::nullopt);
  EnvOverride no_home("HOME", std::nullopt);
  auto none = download_folder();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "Fail to access APPDATA dir.");
}

// The runtime folder holds downloads only when it is the user's own and private (0700, no
// link); any other, such as one another user made or others may enter, is passed over.
TEST_F(DownloadFolderTest, ARuntimeFolderThatIsNotPrivatelyOursIsPassedOver) {
  fs::create_directory(root_.path / "linked");
  fs::permissions(root_.path / "linked", fs::perms::owner_all);
  fs::create_directory_symlink(root_.path / "linked", root_.path / "runtime-link");
  struct Case {
    std::string name;
    fs::path folder;
    int mode;
    uid_t owner;
  } cases[] = {
      {"readable by others", runtime_, 0755, ::geteuid()},
      {"writable by its group", runtime_, 0770, ::geteuid()},
      {"another user's", runtime_, 0700, 65534},
      {"a link to a private folder", root_.path / "runtime-link", 0700, ::geteuid()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Giving runtime_ to user 65534 needs root; other users skip that case.
    if (c.owner != ::geteuid() && ::geteuid() != 0) continue;  // giving away needs root
    ASSERT_EQ(::chmod(runtime_.c_str(), static_cast<mode_t>(c.mode)), 0);
    // A group id of -1 leaves the group unchanged.
    ASSERT_EQ(::chown(runtime_.c_str(), c.owner, static_cast<gid_t>(-1)), 0);
    EnvOverride runtime("XDG_RUNTIME_DIR", c.folder.string());
    auto folder = download_folder();
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(*folder, data_ / "Quorbelin" / "downloads");
    // A refused runtime folder must be left as it was, with nothing made inside it.
    EXPECT_FALSE(fs::exists(c.folder / "quorbelin-downloads"));
  }
  // Hands runtime_ back to the test's user after the another-user case.
  ASSERT_EQ(::chown(runtime_.c_str(), ::geteuid(), static_cast<gid_t>(-1)), 0);
}

TEST_F(DownloadFolderTest, AnExistingFolderIsNarrowedALinkRefused) {
  auto folder = runtime_ / "quorbelin-downloads";
  fs::create_directory(folder);
  // perms::all is 0777, which must be narrowed to 0700.
  fs::permissions(folder, fs::perms::all);
  auto narrowed = download_folder();
  ASSERT_TRUE(narrowed) << narrowed.error();
  EXPECT_EQ(mode_of(folder), fs::perms::owner_all);

  fs::remove(folder);
  fs::create_directory(root_.path / "elsewhere");
  fs::create_directory_symlink(root_.path / "elsewhere", folder);
  auto linked = download_folder();
  ASSERT_FALSE(linked);
  // rfind from position 0 returning 0 checks that the error starts with the text, whatever
  // follows.
  EXPECT_EQ(linked.error().rfind("Cannot open " + folder.string(), 0), 0u) << linked.error();
}

TEST_F(DownloadFolderTest, AnotherUsersFolderIsRefused) {
  auto folder = runtime_ / "quorbelin-downloads";
  // The second argument copies the attributes of runtime_ onto the new folder.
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
  // The name now leads to a different file, so reading by name would give "other".
  fs::rename(folder.path / "other", folder.path / "setup.exe");
  auto reopened = reopen_read_only(*created);
  ASSERT_TRUE(reopened) << reopened.error();
  auto bytes = read_all(*reopened);
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "original");
  // A write on a read-only descriptor must fail.
  EXPECT_LT(::write(reopened->descriptor(), "x", 1), 0);  // read-only
}

TEST(ReadExactlyTest, ReadsARangeOrFailsWhenTheFileEndsFirst) {
  test::TempFolder folder;
  std::ofstream(folder.path / "file") << "0123456789";
  OpenFile file(::open((folder.path / "file").c_str(), O_RDONLY | O_CLOEXEC));
  auto size = file_size(file);
  ASSERT_TRUE(size) << size.error();
  EXPECT_EQ(*size, 10u);
  std::string into(4, '-');
  auto bytes = std::span(reinterpret_cast<unsigned char*>(into.data()), into.size());
  // Offset 6 with 4 bytes covers positions 6 to 9 of the 10, giving "6789".
  ASSERT_TRUE(read_exactly(file, 6, bytes));
  EXPECT_EQ(into, "6789");
  // Offset 7 would need position 10, past the end, so the read fails.
  EXPECT_FALSE(read_exactly(file, 7, bytes));
}

}  // namespace
}  // namespace quorbelin::platform
