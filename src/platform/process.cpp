// The process facilities that are the same POSIX calls in every backend: the data folder and
// the instance lock.

#include "platform/process.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>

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

std::variant<InstanceLock, LockFailure> take_instance_lock(const std::filesystem::path& path) {
  // Close-on-exec: a program we start (the installer) must not inherit the lock, or the copy it
  // starts would find itself refused.
  int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (descriptor < 0) return LockFailure::open_failed;
  // flock locks belong to the open file, so a second opener in the same process is refused
  // as well (fcntl record locks would let it through).
  if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    ::close(descriptor);
    return LockFailure::refused;
  }
  return InstanceLock{descriptor};
}

}  // namespace quorbelin::platform
