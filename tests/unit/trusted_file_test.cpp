/*
 * Drives read_trusted_file against files the fixture lays out in a scratch folder with chosen
 * modes and owners, and compares each result, flattened to one string, with the exact text a user
 * would read. The table test empties the scratch folder between cases, and cases that give files
 * to another owner run only as root. Separate tests cover a relative name walked through the
 * working folder and the size limit.
 */
#include "platform/trusted_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "../support/scratch_folder.hpp"

namespace quorbelin::platform {
namespace {

namespace fs = std::filesystem;

// Owner for files and folders that must count as another user's; handing them over needs root,
// hence needs_root on those cases.
constexpr uid_t kOtherUser = 65534;

// The refusal of a file below a folder that others may write.
std::string shared_folder_refusal(const std::string& file, const std::string& folder) {
  // Serves both a file directly in the shared folder and one reached through a link: the file part
  // keeps the name as given, the folder part is the folder found.
  return "Refused " + file + ": other users can write the folder " + folder + " (chmod go-w " +
         folder + ")";
}

class TrustedFile : public ::testing::Test {
 public:  // the cases below arrange their files through it
  void SetUp() override {
    // Canonical, so the paths handed to the reader and the expected messages built from root_ are
    // spelled alike.
    root_ = fs::canonical(testing::make_scratch_folder("trusted-file"));
    ASSERT_FALSE(root_.empty());
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path folder(const std::string& name, int mode = 0755, uid_t owner = ::geteuid()) {
    fs::path path = root_ / name;
    fs::create_directories(path);
    // Set after creation, since create_directories applies the umask; a group id of -1 leaves the
    // group as it is, and chowning to our own uid needs no root.
    EXPECT_EQ(::chmod(path.c_str(), static_cast<mode_t>(mode)), 0);
    EXPECT_EQ(::chown(path.c_str(), owner, static_cast<gid_t>(-1)), 0);
    return path;
  }
  fs::path file(const std::string& name, int mode = 0644, uid_t owner = ::geteuid()) {
    fs::path path = root_ / name;
    // The temporary stream closes at the end of the statement, so the text is on disk before chmod
    // and chown.
    std::ofstream(path) << "text of " << name;
    EXPECT_EQ(::chmod(path.c_str(), static_cast<mode_t>(mode)), 0);
    EXPECT_EQ(::chown(path.c_str(), owner, static_cast<gid_t>(-1)), 0);
    return path;
  }
  // read_trusted_file yields an error or an optional text; an empty optional, as for a missing
  // file, reads as nothing there.
  std::string outcome(const fs::path& path, std::size_t max_bytes = 1000) {
    auto read = read_trusted_file(path, max_bytes);
    if (!read) return read.error();
    return *read ? **read : "nothing there";
  }

  fs::path root_;
};

// What a user sees of each file: its text, or why it was refused. Giving a file to another
// user needs root; as another user those cases are left out.
TEST_F(TrustedFile, OnlyFilesNoOtherUserCouldHaveWrittenAreRead) {
  const std::string r = root_.string();
  struct Case {
    std::string name;
    std::function<fs::path(TrustedFile&)> arrange;
    std::string outcome;
    bool needs_root = false;
  } cases[] = {
      {"plain", [](auto& t) { return t.file("plain"); }, "text of plain"},
      {"private", [](auto& t) { return t.file("private", 0600); }, "text of private"},
      {"group-writable", [](auto& t) { return t.file("group-writable", 0664); },
       "Refused " + r + "/group-writable: other users can write it (chmod go-w)"},
      {"another user's", [](auto& t) { return t.file("theirs", 0644, kOtherUser); },
       "Refused " + r + "/theirs: it belongs to another user", true},
      {"in a shared project folder",
       [](auto& t) {
         // Setgid plus group write: the group bit makes the folder shared.
         t.folder("project", 02775);
         return t.file("project/quorbelin.conf");
       },
       shared_folder_refusal(r + "/project/quorbelin.conf", r + "/project")},
      {"in another user's folder",
       [](auto& t) {
         t.folder("their-folder", 0755, kOtherUser);
         return t.file("their-folder/f");
       },
       "Refused " + r + "/their-folder/f: the folder " + r +
           "/their-folder belongs to another user",
       true},
      {"ours in a sticky folder",
       [](auto& t) {
         t.folder("sticky", 01777);
         return t.file("sticky/ours");
       },
       "text of sticky/ours"},
      {"another user's in a sticky folder",
       [](auto& t) {
         t.folder("sticky", 01777);
         return t.file("sticky/theirs", 0644, kOtherUser);
       },
       "Refused " + r + "/sticky/theirs: " + r + "/sticky/theirs in the shared folder " + r +
           "/sticky belongs to another user",
       true},
      {"ours in a sticky folder with a second hard link",
       [](auto& t) {
         t.folder("sticky", 01777);
         fs::path mine = t.file("mine");
         // Inside a sticky folder a second link to our file is refused, though the same kind of
         // link is read outside one.
         fs::create_hard_link(mine, t.root_ / "sticky/quorbelin.conf");
         return t.root_ / "sticky/quorbelin.conf";
       },
       "Refused " + r + "/sticky/quorbelin.conf: " + r + "/sticky/quorbelin.conf in the shared " +
           "folder " + r + "/sticky has more than one hard link"},
      {"a second hard link outside shared folders",
       [](auto& t) {
         fs::create_hard_link(t.file("mine"), t.root_ / "second");
         return t.root_ / "second";
       },
       "text of mine"},
      {"a link to a safe file",
       [](auto& t) {
         t.file("target");
         fs::create_symlink("target", t.root_ / "link");
         return t.root_ / "link";
       },
       "text of target"},
      {"a link into a shared folder",
       [](auto& t) {
         t.folder("shared", 0777);
         t.file("shared/target");
         // The refusal names the path as given but the folder the link reaches.
         fs::create_symlink(t.root_ / "shared/target", t.root_ / "to-shared");
         return t.root_ / "to-shared";
       },
       shared_folder_refusal(r + "/to-shared", r + "/shared")},
      {"a folder link out of a shared folder",
       [](auto& t) {
         t.folder("safe");
         t.file("safe/f");
         t.folder("shared", 0777);
         // The shared folder lies on the way to the link, so the name is refused even though the
         // folder it leads to is not shared.
         fs::create_symlink(t.root_ / "safe", t.root_ / "shared/safe-link");
         return t.root_ / "shared/safe-link/f";
       },
       shared_folder_refusal(r + "/shared/safe-link/f", r + "/shared")},
      {"a link loop",
       [](auto& t) {
         // Each link points at the other, so following never ends and the reader gives up.
         fs::create_symlink("b", t.root_ / "a");
         fs::create_symlink("a", t.root_ / "b");
         return t.root_ / "a";
       },
       "Refused " + r + "/a: it leads through too many links"},
      {"a way back up",
       [](auto& t) {
         t.folder("sub", 0755);
         t.file("up");
         return t.root_ / "sub/../up";
       },
       "text of up"},
      {"a file named with a trailing slash", [](auto& t) { return t.file("plain").string() + "/"; },
       "Cannot check " + r + "/plain/: Not a directory"},
      {"a file named with a trailing dot", [](auto& t) { return t.file("plain") / "."; },
       "Cannot check " + r + "/plain/.: Not a directory"},
      {"a link to a file named with a trailing slash",
       [](auto& t) {
         t.file("target");
         fs::create_symlink("target", t.root_ / "link");
         // A trailing slash asks for a folder, so the link's target file fails the check with
         // ENOTDIR instead of being refused.
         return t.root_ / "link/";
       },
       "Cannot check " + r + "/link/: Not a directory"},
      {"a folder named with a trailing slash",
       [](auto& t) { return t.folder("a-folder").string() + "/"; },
       "Refused " + r + "/a-folder/: it is a folder, not a file"},
      {"nothing", [](auto& t) { return t.root_ / "missing/quorbelin.conf"; }, "nothing there"},
      {"a folder", [](auto& t) { return t.folder("a-folder", 0755); },
       "Refused " + r + "/a-folder: it is a folder, not a file"},
      {"a pipe",
       [](auto& t) {
         ::mkfifo((t.root_ / "pipe").c_str(), 0600);
         // The FIFO is ours and owner-only, yet refused for not being a plain file.
         return t.root_ / "pipe";
       },
       "Refused " + r + "/pipe: it is not a plain file"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_root && ::geteuid() != 0) continue;
    EXPECT_EQ(outcome(c.arrange(*this)), c.outcome);
    // Each case starts from an empty root with mode 0700; several cases create the same sticky
    // folder.
    fs::remove_all(root_);
    fs::create_directory(root_);
    ::chmod(root_.c_str(), 0700);
  }
}

TEST_F(TrustedFile, ARelativeNameIsWalkedFromTheRootThroughTheWorkingFolder) {
  fs::path previous = fs::current_path();
  fs::path project = folder("project", 02775);
  file("project/quorbelin.conf");
  fs::current_path(project);
  // The relative name is walked from the root through the working folder, so the shared project
  // folder is found; the message keeps the name as given.
  std::string refused = outcome("quorbelin.conf");
  ::chmod(project.c_str(), 0755);
  // With group write removed the same walk reads the file.
  std::string read = outcome("./quorbelin.conf");
  fs::current_path(previous);
  EXPECT_EQ(refused, shared_folder_refusal("quorbelin.conf", project.string()));
  EXPECT_EQ(read, "text of project/quorbelin.conf");
}

TEST_F(TrustedFile, AFileLargerThanAskedIsRefused) {
  fs::path big = file("big");
  // The file holds "text of big", 8 + 3 = 11 bytes, so a limit of 10 refuses it and 11 reads it: a
  // size equal to the limit is allowed.
  EXPECT_EQ(outcome(big, 10), "Refused " + big.string() + ": it holds more than 10 bytes");
  EXPECT_EQ(outcome(big, 11), "text of big");
}

}  // namespace
}  // namespace quorbelin::platform
