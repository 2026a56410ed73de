#include "app/process_start.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "../support/scoped_variable.hpp"
#include "../support/scratch_folder.hpp"
#include "base/error_text.hpp"
#include "platform/paths.hpp"

namespace quorbelin {
namespace {

namespace fs = std::filesystem;

class ProcessStart : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testing::make_scratch_folder("quorbelin-start");
    ASSERT_FALSE(root_.empty());
    unsetenv("XDG_DATA_HOME");
    unsetenv("HOME");
  }
  void TearDown() override {
    for (int descriptor : held_) close(descriptor);
    fs::remove_all(root_);
  }
  // Keeps a lock for the rest of the test, as a running copy would.
  std::variant<platform::InstanceLock, StartError> remember(
      std::variant<platform::InstanceLock, StartError> outcome) {
    if (auto* lock = std::get_if<platform::InstanceLock>(&outcome))
      held_.push_back(lock->descriptor);
    return outcome;
  }

  fs::path root_;
  std::vector<int> held_;
  testing::ScopedVariable data_home_{"XDG_DATA_HOME"};
  testing::ScopedVariable home_{"HOME"};
};

StartError error_of(const std::variant<platform::InstanceLock, StartError>& outcome) {
  EXPECT_TRUE(std::holds_alternative<StartError>(outcome));
  if (auto* error = std::get_if<StartError>(&outcome)) return *error;
  return {};
}

TEST_F(ProcessStart, DataFolderComesFromXdgDataHomeElseHomeAndIsCreated) {
  setenv("HOME", (root_ / "home").c_str(), 1);
  Result<fs::path> from_home = app_data_dir();
  ASSERT_TRUE(from_home.ok()) << from_home.error();
  EXPECT_EQ(*from_home, root_ / "home/.local/share/Quorbelin");
  EXPECT_TRUE(fs::is_directory(*from_home));

  setenv("XDG_DATA_HOME", "relative/data", 1);  // not absolute: ignored
  EXPECT_EQ(*app_data_dir(), root_ / "home/.local/share/Quorbelin");

  setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
  Result<fs::path> from_data_home = app_data_dir();
  ASSERT_TRUE(from_data_home.ok()) << from_data_home.error();
  EXPECT_EQ(*from_data_home, root_ / "data/Quorbelin");
  EXPECT_TRUE(fs::is_directory(*from_data_home));
  // Already there: returned as it is.
  EXPECT_EQ(*app_data_dir(), root_ / "data/Quorbelin");
}

TEST_F(ProcessStart, UnsetOrEmptyVariablesRefuseTheStart) {
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    if (value) {
      setenv("XDG_DATA_HOME", value, 1);
      setenv("HOME", value, 1);
    }
    Result<fs::path> folder = app_data_dir();
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error(), "Fail to access APPDATA dir.");
    StartError error = error_of(claim_instance(Args{}));
    EXPECT_EQ(start_error_line(error),
              R"(Error: Custom { kind: AddrNotAvailable, error: "Fail to access APPDATA dir." })");
  }
}

TEST_F(ProcessStart, AFolderThatCannotBeCreatedRefusesTheStartWithTheSystemError) {
  std::ofstream(root_ / "plain-file") << "not a folder";
  setenv("XDG_DATA_HOME", (root_ / "plain-file").c_str(), 1);
  StartError error = error_of(claim_instance(Args{}));
  EXPECT_EQ(error.kind, "AddrNotAvailable");
  EXPECT_EQ(
      error.message,
      R"(Fail to create directories: Os { code: 20, kind: NotADirectory, message: "Not a directory" })");
  EXPECT_EQ(
      start_error_line(error),
      R"(Error: Custom { kind: AddrNotAvailable, error: "Fail to create directories: Os { code: 20, kind: NotADirectory, message: \"Not a directory\" }" })");
}

TEST_F(ProcessStart, APlainFileNamedQuorbelinIsTheFolderButTheLockFileCannotBeOpened) {
  setenv("XDG_DATA_HOME", root_.c_str(), 1);
  std::ofstream(root_ / "Quorbelin") << "";
  EXPECT_EQ(*app_data_dir(), root_ / "Quorbelin");
  StartError error = error_of(claim_instance(Args{}));
  EXPECT_EQ(start_error_line(error),
            R"(Error: Custom { kind: ConnectionAborted, error: "Quorbelin locking failed." })");
}

TEST_F(ProcessStart, ASecondInstanceIsRefusedAndTheFirstKeepsItsLock) {
  setenv("XDG_DATA_HOME", root_.c_str(), 1);
  fs::create_directories(root_ / "Quorbelin");
  std::ofstream(root_ / "Quorbelin/quorbelin.lock") << "left over";

  auto first = remember(claim_instance(Args{}));
  ASSERT_TRUE(std::holds_alternative<platform::InstanceLock>(first));
  EXPECT_EQ(fs::file_size(root_ / "Quorbelin/quorbelin.lock"), 9u);  // never cut
  // A program started later must not inherit the lock.
  int descriptor = std::get<platform::InstanceLock>(first).descriptor;
  EXPECT_TRUE(fcntl(descriptor, F_GETFD) & FD_CLOEXEC);

  for (int attempt = 0; attempt < 2; ++attempt) {
    StartError error = error_of(remember(claim_instance(Args{})));
    EXPECT_EQ(start_error_line(error),
              R"(Error: Custom { kind: AddrInUse, error: "Quorbelin already Running." })");
  }

  // Once the first copy's handle is gone, the next start gets the lock.
  close(descriptor);
  held_.erase(held_.begin());
  EXPECT_TRUE(std::holds_alternative<platform::InstanceLock>(remember(claim_instance(Args{}))));
}

TEST_F(ProcessStart, DevUsesTheWorkingDirectoryWithoutReadingTheDataFolder) {
  fs::path previous = fs::current_path();
  fs::current_path(root_);
  auto base = base_directory(Args{.dev = true});
  auto first = remember(claim_instance(Args{.dev = true}));
  auto second = remember(claim_instance(Args{.dev = true}));
  fs::current_path(previous);

  ASSERT_TRUE(std::holds_alternative<fs::path>(base));
  EXPECT_EQ(std::get<fs::path>(base), fs::path());
  EXPECT_TRUE(std::holds_alternative<platform::InstanceLock>(first));
  EXPECT_EQ(error_of(second).kind, "AddrInUse");
  EXPECT_TRUE(fs::exists(root_ / "quorbelin.lock"));
  EXPECT_FALSE(fs::exists(root_ / "Quorbelin"));
}

// Whoever can write the data folder could plant something under the lock file's name: it is
// neither followed (a link to a file of the user's is not emptied) nor waited on (a pipe).
TEST_F(ProcessStart, APlantedLinkOrPipeIsNotOpenedAsTheLockFile) {
  setenv("XDG_DATA_HOME", root_.c_str(), 1);
  fs::create_directories(root_ / "Quorbelin");
  const fs::path lock = root_ / "Quorbelin/quorbelin.lock";
  std::ofstream(root_ / "notes.txt") << "my notes";
  for (auto plant :
       {+[](const fs::path&at, const fs::path&notes) { fs::create_symlink(notes, at); },
        +[](const fs::path&at, const fs::path&) { mkfifo(at.c_str(), 0600); }}) {
    plant(lock, root_ / "notes.txt");
    StartError error = error_of(remember(claim_instance(Args{})));
    EXPECT_EQ(error.message, "Quorbelin locking failed.");
    fs::remove(lock);
  }
  std::ifstream notes(root_ / "notes.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(notes), {}), "my notes");
}

TEST(ErrorText, DebugQuotingEscapesQuotesBackslashesAndControls) {
  EXPECT_EQ(debug_quoted(R"(say "hi" \o/)"), R"("say \"hi\" \\o/")");
  EXPECT_EQ(debug_quoted("two\nlines\tand\x01"), R"("two\nlines\tand\u{1}")");
  EXPECT_EQ(system_error_debug(std::make_error_code(std::errc::permission_denied)),
            R"(Os { code: 13, kind: PermissionDenied, message: "Permission denied" })");
}

}  // namespace
}  // namespace quorbelin
