#include "platform/process_name.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "../support/scratch_folder.hpp"

namespace quorbelin::platform {
namespace {

namespace fs = std::filesystem;

// A stand-in for one process's /proc folder, holding what the kernel would show there.
class ProcessNameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = testing::make_scratch_folder("quorbelin-proc");
    ASSERT_FALSE(folder_.empty());
  }
  void TearDown() override { fs::remove_all(folder_); }

  void lay_out(const std::optional<std::string>& exe, const std::string& comm,
               const std::string& cmdline) {
    for (const char* entry : {"exe", "comm", "cmdline"}) fs::remove(folder_ / entry);
    if (exe) fs::create_symlink(*exe, folder_ / "exe");
    std::ofstream(folder_ / "comm", std::ios::binary) << comm;
    std::ofstream(folder_ / "cmdline", std::ios::binary) << cmdline;
  }

  fs::path folder_;
};

TEST_F(ProcessNameTest, TheExecutableLinkElseTheCommandNameCompletedFromTheCommandLine) {
  using namespace std::string_literals;
  struct Case {
    std::optional<std::string> exe;
    std::string comm, cmdline, expected;
  };
  const Case cases[] = {
      {"/usr/bin/xterm", "xterm\n", "xterm\0-e\0top\0"s, "xterm"},
      {"/opt/app/editor (deleted)", "editor\n", "", "editor"},
      // No readable link: the kernel's 15-byte command name is completed from the command line.
      {std::nullopt, "libreoffice-wri\n", "/usr/lib/office/libreoffice-writer\0--norestore\0"s,
       "libreoffice-writer"},
      {std::nullopt, "averyveryverylo\n", "averyveryverylongname --type=renderer"s,
       "averyveryverylongname"},
      {std::nullopt, "gedit\n", "/usr/bin/gedit\0"s, "gedit"},
      // A command name that was not cut, or a first word that does not extend it, holds.
      {std::nullopt, "sshd\n", "sshd: user@pts/0"s, "sshd"},
      {std::nullopt, "averyveryverylo\n", "-bash\0"s, "averyveryverylo"},
      {std::nullopt, "averyveryverylo\n", "/usr/bin/other-program\0"s, "averyveryverylo"},
      {std::nullopt, "zombie\n", "", "zombie"},
      {std::nullopt, "", "", ""},
  };
  for (const Case& c : cases) {
    lay_out(c.exe, c.comm, c.cmdline);
    EXPECT_EQ(process_executable_name(folder_), c.expected) << c.comm;
  }
  EXPECT_EQ(process_executable_name(folder_ / "missing"), "");
}

// A process that ends while it is looked at has files that open but fail to read; a folder in
// their place fails the same way.
TEST_F(ProcessNameTest, FilesThatFailToReadGiveWhatCouldBeRead) {
  lay_out(std::nullopt, "averyveryverylo\n", "");
  fs::remove(folder_ / "cmdline");
  fs::create_directory(folder_ / "cmdline");
  EXPECT_EQ(process_executable_name(folder_), "averyveryverylo");
  fs::remove(folder_ / "comm");
  fs::create_directory(folder_ / "comm");
  EXPECT_EQ(process_executable_name(folder_), "");
}

TEST(ProcessName, ThisProcessIsNamedByItsExecutable) {
  EXPECT_EQ(process_executable_name("/proc/self"), fs::read_symlink("/proc/self/exe").filename());
}

}  // namespace
}  // namespace quorbelin::platform
