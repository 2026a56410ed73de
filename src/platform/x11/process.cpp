// The console rule and process start of the real desktop.

#include "platform/process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

extern char** environ;

namespace quorbelin::platform {

namespace {

// A stream "leads somewhere" when it is a terminal, a pipe or a file, as when the program was
// started from a shell; a start from the desktop or a session manager gives the null device
// or a journal socket.
bool leads_somewhere(int descriptor) {
  struct stat info {};
  if (::fstat(descriptor, &info) != 0) return false;
  return ::isatty(descriptor) || S_ISFIFO(info.st_mode) || S_ISREG(info.st_mode);
}

bool is_open(int descriptor) {
  return ::fcntl(descriptor, F_GETFD) != -1;
}

}  // namespace

void apply_console_rule(bool debug) {
  bool keep = debug && (leads_somewhere(STDOUT_FILENO) || leads_somewhere(STDERR_FILENO));
  int null_device = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_device < 0) return;
  for (int descriptor : {STDOUT_FILENO, STDERR_FILENO}) {
    // A closed stream always gets the null device, so no file opened later lands on it.
    if (!keep || !is_open(descriptor)) ::dup2(null_device, descriptor);
  }
  ::close(null_device);
}

Status start_process(const std::filesystem::path& program,
                     const std::vector<std::string>& arguments) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
    posix_spawn_file_actions_addopen(&actions, descriptor, "/dev/null", O_RDWR, 0);
  std::vector<std::string> words{program.string()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  int error = posix_spawnp(&child, words.front().c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0)
    return fail(std::string("Cannot start ") + words.front() + ": " + std::strerror(error));
  // Nobody waits for the program; this thread only collects its exit status so that it leaves
  // no zombie behind.
  std::thread([child] { ::waitpid(child, nullptr, 0); }).detach();
  return {};
}

}  // namespace quorbelin::platform
