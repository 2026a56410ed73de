// Starting a program from its open descriptor with the real backend: what runs is the file
// that was opened, whatever its name leads to by then, and a kind of program this system
// cannot run fails to start.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "../support/test_installers.hpp"
#include "platform/process.hpp"

namespace quorbelin::platform {
namespace {

// A script that notes which copy it is, its argument count and where its standard streams
// lead, in `out` once it is complete.
std::string note_script(const std::string& copy, const std::filesystem::path& out) {
  return "#!/bin/sh\n"
         "streams=\"$(readlink /proc/$$/fd/0) $(readlink /proc/$$/fd/1) "
         "$(readlink /proc/$$/fd/2)\"\n"
         "printf '%s\\n' " +
         copy + " \"$#\" \"$streams\" > '" + out.string() + ".part' && mv '" + out.string() +
         ".part' '" + out.string() + "'\n";
}

std::optional<std::string> wait_for_file(const std::filesystem::path& path) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!std::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return test::read_bytes(path);
}

// Whether the kernel was taught to run Windows programs (an "MZ" handler of binfmt_misc).
bool runs_windows_programs() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/sys/fs/binfmt_misc", error)) {
    if (test::read_bytes(entry.path()).find("magic 4d5a") != std::string::npos) return true;
  }
  return false;
}

TEST(ProcessStartTest, RunsTheOpenedFileNotWhatItsNameLeadsToNow) {
  test::TempFolder folder;
  auto program = folder.path / "installer";
  auto out = folder.path / "out";
  test::write_bytes(program, note_script("original", out));
  std::filesystem::permissions(
      program, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  OpenFile opened = test::open_read_only(program);
  ASSERT_TRUE(opened);
  test::write_bytes(folder.path / "swapped", note_script("swapped", out));
  std::filesystem::rename(folder.path / "swapped", program);

  auto started = start_process(opened, program);
  ASSERT_TRUE(started) << started.error();
  auto noted = wait_for_file(out);
  ASSERT_TRUE(noted) << "the program did not run";
  EXPECT_EQ(*noted, "original\n0\n/dev/null /dev/null /dev/null\n");
}

TEST(ProcessStartTest, ProgramsThisSystemCannotRunFailToStart) {
  test::TempFolder folder;
  struct Case {
    std::string name, bytes;
  } cases[] = {
      {"setup.exe", test::tiny_pe()},
      {"notes.txt", "not a program\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.name == "setup.exe" && runs_windows_programs()) continue;
    test::write_bytes(folder.path / c.name, c.bytes);
    auto started = start_process(test::open_read_only(folder.path / c.name), folder.path / c.name);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(),
              "Cannot start " + (folder.path / c.name).string() + ": " + std::strerror(ENOEXEC));
  }
}

}  // namespace
}  // namespace quorbelin::platform
