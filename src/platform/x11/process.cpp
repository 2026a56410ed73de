// The console rule and process start of the real desktop.

#include "platform/process.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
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

Error start_error(const std::filesystem::path& name, int error) {
  return fail("Cannot start " + name.string() + ": " + std::strerror(error));
}

// The forked child's part (async-signal-safe calls only): the null device as its standard
// streams, then the program's own descriptor. That descriptor stays open across the exec, as
// a script's interpreter reads the program through it; its path is not looked up.
int run_in_child(int program, char* const argv[]) {
  int null_device = ::open("/dev/null", O_RDWR);
  if (null_device < 0) return errno;
  for (int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::dup2(null_device, descriptor) < 0) return errno;
  }
  if (null_device > STDERR_FILENO) ::close(null_device);
  if (::fcntl(program, F_SETFD, 0) != 0) return errno;
  ::fexecve(program, argv, environ);
  return errno;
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

Status start_process(const OpenFile& program, const std::filesystem::path& name) {
  struct stat info {};
  if (::fstat(program.descriptor(), &info) != 0) return start_error(name, errno);
  // Running needs the execute permission, which a file of ours can be given.
  if (!(info.st_mode & S_IXUSR) && ::fchmod(program.descriptor(), info.st_mode | S_IXUSR) != 0) {
    return start_error(name, errno);
  }
  int report[2];  // the child's exec error; closed by a successful exec
  if (::pipe2(report, O_CLOEXEC) != 0) return start_error(name, errno);
  std::string command = name.string();
  char* argv[] = {command.data(), nullptr};
  pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    int error = run_in_child(program.descriptor(), argv);
    ssize_t ignored = ::write(report[1], &error, sizeof error);
    (void)ignored;
    ::_exit(127);
  }
  int fork_error = errno;
  ::close(report[1]);
  if (child < 0) {
    ::close(report[0]);
    return start_error(name, fork_error);
  }
  int error = 0;
  ssize_t got;
  do {
    got = ::read(report[0], &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got > 0) {
    ::waitpid(child, nullptr, 0);
    return start_error(name, error);
  }
  // Nobody waits for the program; this thread only collects its exit status so that it leaves
  // no zombie behind.
  std::thread([child] { ::waitpid(child, nullptr, 0); }).detach();
  return {};
}

}  // namespace quorbelin::platform
