// The process facilities that are the same POSIX calls in every backend: the program's own
// file, the data and configuration folders and the instance lock.

#include "platform/process.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace quorbelin::platform {

namespace {

std::optional<std::string> non_empty_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

}  // namespace

std::optional<std::string> app_data_variable() {
  // The base-directory rules of freedesktop.org: a relative XDG_DATA_HOME is ignored.
  if (auto data_home = non_empty_variable("XDG_DATA_HOME"); data_home && data_home->front() == '/')
    return data_home;
  if (auto home = non_empty_variable("HOME")) return *home + "/.local/share";
  return std::nullopt;
}

std::optional<std::filesystem::path> config_home() {
  // A relative XDG_CONFIG_HOME is ignored, as the base-directory rules say.
  if (auto config = non_empty_variable("XDG_CONFIG_HOME"); config && config->front() == '/')
    return *config;
  if (auto home = non_empty_variable("HOME")) return std::filesystem::path(*home) / ".config";
  return std::nullopt;
}

std::vector<std::filesystem::path> system_config_folders() {
  std::vector<std::filesystem::path> folders;
  std::istringstream entries(non_empty_variable("XDG_CONFIG_DIRS").value_or("/etc/xdg"));
  std::string entry;
  while (std::getline(entries, entry, ':')) {
    if (!entry.empty() && entry.front() == '/') folders.emplace_back(entry);
  }
  return folders;
}

std::filesystem::path executable_path() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path("/proc/self/exe") : path;
}

Result<OpenFile> open_lock_file(const std::filesystem::path& path) {
  // Close-on-exec: a program we start (the installer) must not inherit the lock, or the copy it
  // starts would find itself refused. The file holds no data, so it is never truncated, and a
  // link or a named pipe planted under its name is refused rather than followed or waited on.
  OpenFile file(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  struct stat info {};
  if (!file || ::fstat(file.descriptor(), &info) != 0) return fail(std::strerror(errno));
  if (!S_ISREG(info.st_mode)) return fail("not a plain file");
  if (info.st_uid != ::geteuid()) return fail("another user's file");
  // Whoever can open the file, if only for reading, can hold its lock.
  if ((info.st_mode & 077) != 0 && ::fchmod(file.descriptor(), 0600) != 0)
    return fail(std::strerror(errno));
  return file;
}

std::optional<InstanceLock> take_instance_lock(OpenFile file) {
  // flock locks belong to the open file, so a second opener in the same process is refused
  // as well (fcntl record locks would let it through).
  if (::flock(file.descriptor(), LOCK_EX | LOCK_NB) != 0) return std::nullopt;
  return InstanceLock{file.release()};
}

}  // namespace quorbelin::platform
