#include "app/process_start.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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
    release_locks();
    fs::remove_all(root_);
  }
  void release_locks() {
    for (int descriptor : held_) close(descriptor);
    held_.clear();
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

constexpr uid_t kOtherUser = 65534;

int mode_of(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

void set_mode_and_owner(const fs::path& path, int mode, uid_t owner) {
  EXPECT_EQ(::chmod(path.c_str(), static_cast<mode_t>(mode)), 0);
  EXPECT_EQ(::chown(path.c_str(), owner, static_cast<gid_t>(-1)), 0);
}

void make_folder(const fs::path& path, int mode, uid_t owner = ::geteuid()) {
  fs::create_directory(path);
  set_mode_and_owner(path, mode, owner);
}

void make_file(const fs::path& path, int mode, uid_t owner = ::geteuid()) {
  std::ofstream(path) << "";
  set_mode_and_owner(path, mode, owner);
}

// One way the start may find what lies where the data folder or the lock file goes, and what
// it must say about it; no kind means the start goes on. Giving a file to another user needs
// root; as another user those cases are left out.
struct FoundThere {
  std::string name;
  std::function<void()> arrange;
  StartError refusal;
  bool needs_root = false;
};

// The start went on, holding the lock, with the files at the modes given; or it was refused
// as `refusal` says.
void expect_outcome(const std::variant<platform::InstanceLock, StartError>& outcome,
                    const StartError& refusal, const std::vector<std::pair<fs::path, int>>& modes) {
  if (refusal.kind.empty()) {
    EXPECT_TRUE(std::holds_alternative<platform::InstanceLock>(outcome))
        << error_of(outcome).message;
    for (const auto& [path, mode] : modes) EXPECT_EQ(mode_of(path), mode) << path;
  } else {
    StartError error = error_of(outcome);
    EXPECT_EQ(error.kind, refusal.kind);
    EXPECT_EQ(error.message, refusal.message);
  }
}

// Whatever was found, the start goes on with a private folder and lock file of the user's, or
// is refused and says why.
TEST_F(ProcessStart, TheDataFolderAndItsLockFileAreMadePrivateOrRefused) {
  setenv("XDG_DATA_HOME", root_.c_str(), 1);
  const fs::path data = root_ / "Quorbelin";
  const fs::path lock = data / "quorbelin.lock";
  const std::string shown = data.string();
  const std::string folder_refused = "AddrNotAvailable";
  FoundThere cases[] = {
      {"nothing", [] {}, {}},
      {"a folder others may enter", [&] { make_folder(data, 0755); }, {}},
      {"a folder others may write", [&] { make_folder(data, 0777); }, {}},
      {"a lock file others may read, as older copies made it",
       [&] {
         make_folder(data, 0755);
         make_file(lock, 0644);
       },
       {}},
      {"a plain file",
       [&] { make_file(data, 0600); },
       {folder_refused, "Cannot open " + shown + ": Not a directory"}},
      {"a link to a folder",
       [&] {
         make_folder(root_ / "elsewhere", 0700);
         fs::create_directory_symlink(root_ / "elsewhere", data);
       },
       {folder_refused, "Cannot open " + shown + ": Not a directory"}},
      {"another user's folder",
       [&] { make_folder(data, 0700, kOtherUser); },
       {folder_refused, shown + " belongs to another user"},
       true},
      {"another user's lock file",
       [&] {
         make_folder(data, 0700);
         make_file(lock, 0600, kOtherUser);
       },
       {"ConnectionAborted", "Quorbelin locking failed."},
       true},
  };
  for (const FoundThere& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_root && ::geteuid() != 0) continue;
    c.arrange();
    auto outcome = remember(claim_instance(Args{}));
    expect_outcome(outcome, c.refusal, {{data, 0700}, {lock, 0600}});
    release_locks();
    fs::remove_all(data);
    fs::remove_all(root_ / "elsewhere");
  }
}

// Whether another user may open `path` for reading (a listing of a folder): 1 when the system
// refuses them, 0 when it lets them, 2 for any other outcome.
int other_user_opens(const fs::path& path) {
  pid_t child = fork();
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0) _exit(2);
    int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    _exit(descriptor >= 0 ? 0 : errno == EACCES ? 1 : 2);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return 2;
  return WEXITSTATUS(status);
}

// A lock on the lock file needs no more than opening it for reading, and whoever can list the
// data folder learns when the program runs and can open the database.
TEST_F(ProcessStart, AnotherUserCanNeitherOpenTheLockFileNorListTheDataFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "playing another user needs root";
  ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
  setenv("XDG_DATA_HOME", root_.c_str(), 1);
  make_folder(root_ / "Quorbelin", 0755);
  ASSERT_TRUE(std::holds_alternative<platform::InstanceLock>(remember(claim_instance(Args{}))));
  EXPECT_EQ(other_user_opens(root_), 0);  // they do reach the folder's parent
  EXPECT_EQ(other_user_opens(root_ / "Quorbelin"), 1);
  ASSERT_EQ(::chmod((root_ / "Quorbelin").c_str(), 0755), 0);  // the file's own mode as well
  EXPECT_EQ(other_user_opens(root_ / "Quorbelin/quorbelin.lock"), 1);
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

// With --dev the lock file lies in the working folder, which others may share: it passes the
// rule of the files that no other user could have written, as quorbelin.conf there does.
TEST_F(ProcessStart, WithDevTheLockFileInTheWorkingFolderMustBeTrusted) {
  const fs::path work = root_ / "work";
  const fs::path lock = work / "quorbelin.lock";
  const std::string w = work.string();
  const std::string refused = "ConnectionAborted";
  FoundThere cases[] = {
      {"a folder of ours", [&] { make_folder(work, 0755); }, {}},
      {"a sticky folder all may write", [&] { make_folder(work, 01777); }, {}},
      {"a lock file of ours others may write",
       [&] {
         make_folder(work, 0755);
         make_file(lock, 0666);
       },
       {}},
      {"a folder its group may write",
       [&] { make_folder(work, 02775); },
       {refused, "Refused quorbelin.lock: other users can write the folder " + w + " (chmod go-w " +
                     w + ")"}},
      {"another user's lock file in a sticky folder",
       [&] {
         make_folder(work, 01777);
         make_file(lock, 0666, kOtherUser);
       },
       {refused, "Refused quorbelin.lock: " + w + "/quorbelin.lock in the shared folder " + w +
                     " belongs to another user"},
       true},
      {"another user's lock file",
       [&] {
         make_folder(work, 0755);
         make_file(lock, 0644, kOtherUser);
       },
       {refused, "Refused quorbelin.lock: it belongs to another user"},
       true},
  };
  const fs::path previous = fs::current_path();
  for (const FoundThere& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_root && ::geteuid() != 0) continue;
    c.arrange();
    fs::current_path(work);
    auto outcome = remember(claim_instance(Args{.dev = true}));
    fs::current_path(previous);
    expect_outcome(outcome, c.refusal, {{lock, 0600}});
    release_locks();
    fs::remove_all(work);
  }
}

TEST(ErrorText, DebugQuotingEscapesQuotesBackslashesAndControls) {
  EXPECT_EQ(debug_quoted(R"(say "hi" \o/)"), R"("say \"hi\" \\o/")");
  EXPECT_EQ(debug_quoted("two\nlines\tand\x01"), R"("two\nlines\tand\u{1}")");
  EXPECT_EQ(system_error_debug(std::make_error_code(std::errc::permission_denied)),
            R"(Os { code: 13, kind: PermissionDenied, message: "Permission denied" })");
}

}  // namespace
}  // namespace quorbelin
