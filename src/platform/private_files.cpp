#include "platform/private_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/paths.hpp"

namespace quorbelin::platform {

namespace {

Error system_error(const std::string& what) {
  return fail(what + std::strerror(errno));
}

// The folder itself, opened so that the name inside it is looked up where we checked.
Result<OpenFile> open_folder(const std::filesystem::path& folder) {
  OpenFile opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!opened) return system_error("");
  return opened;
}

}  // namespace

OpenFile::~OpenFile() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

OpenFile::OpenFile(OpenFile&& other) noexcept : descriptor_(other.descriptor_) {
  other.descriptor_ = -1;
}

int OpenFile::release() {
  int descriptor = descriptor_;
  descriptor_ = -1;
  return descriptor;
}

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = other.descriptor_;
    other.descriptor_ = -1;
  }
  return *this;
}

Result<std::filesystem::path> private_folder(const std::filesystem::path& parent,
                                             const std::string& name) {
  std::filesystem::path folder = parent / name;
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return system_error("Cannot create " + folder.string() + ": ");
  }
  auto opened = open_folder(folder);
  if (!opened) return fail("Cannot open " + folder.string() + ": " + opened.error());
  struct stat info {};
  if (::fstat(opened->descriptor(), &info) != 0) {
    return system_error("Cannot check " + folder.string() + ": ");
  }
  if (info.st_uid != ::geteuid()) return fail(folder.string() + " belongs to another user");
  if ((info.st_mode & 077) != 0 && ::fchmod(opened->descriptor(), 0700) != 0) {
    return system_error("Cannot make " + folder.string() + " private: ");
  }
  return folder;
}

namespace {

// Whether the folder is a private one of the user's, as $XDG_RUNTIME_DIR must be: the user's
// own, mode 0700, and no link. Another user's, or one others may enter, must not hold the
// installer that is about to run.
bool private_folder_of_ours(const char* folder) {
  if (folder == nullptr || folder[0] != '/') return false;
  OpenFile opened(::open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (!opened || ::fstat(opened.descriptor(), &info) != 0) return false;
  return info.st_uid == ::geteuid() && (info.st_mode & 07777) == 0700;
}

}  // namespace

Result<std::filesystem::path> download_folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (private_folder_of_ours(runtime)) return private_folder(runtime, "quorbelin-downloads");
  auto data = app_data_dir();
  if (!data) return fail(data.error());
  return private_folder(*data, "downloads");
}

Result<std::optional<OpenFile>> open_own_file(const std::filesystem::path& folder,
                                              const std::string& name, std::uint64_t size) {
  auto directory = open_folder(folder);
  if (!directory) return fail(directory.error());
  // Non-blocking, so that a named pipe put there does not hold the open.
  OpenFile file(::openat(directory->descriptor(), name.c_str(),
                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file) {
    // Nothing there, a link, or a file we may not read: nothing to take as it is.
    if (errno == ENOENT || errno == ELOOP || errno == EACCES) return std::optional<OpenFile>();
    return system_error("");
  }
  struct stat info {};
  if (::fstat(file.descriptor(), &info) != 0) return system_error("");
  bool ours = S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
  if (!ours || static_cast<std::uint64_t>(info.st_size) != size) return std::optional<OpenFile>();
  return std::optional<OpenFile>(std::move(file));
}

Result<OpenFile> create_fresh_file(const std::filesystem::path& folder, const std::string& name) {
  auto directory = open_folder(folder);
  if (!directory) return fail(directory.error());
  if (::unlinkat(directory->descriptor(), name.c_str(), 0) != 0 && errno != ENOENT) {
    return system_error("");
  }
  OpenFile file(::openat(directory->descriptor(), name.c_str(),
                         O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
  if (!file) return system_error("");
  return file;
}

Status write_all(const OpenFile& file, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(file.descriptor(), bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return system_error("");
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

Result<OpenFile> reopen_read_only(const OpenFile& file) {
  // The descriptor's entry in /proc leads to the open file itself, not to a name.
  std::string link = "/proc/self/fd/" + std::to_string(file.descriptor());
  OpenFile reopened(::open(link.c_str(), O_RDONLY | O_CLOEXEC));
  if (!reopened) return system_error("");
  return reopened;
}

Result<std::uint64_t> file_size(const OpenFile& file) {
  struct stat info {};
  if (::fstat(file.descriptor(), &info) != 0) return system_error("");
  return static_cast<std::uint64_t>(info.st_size);
}

Status read_exactly(const OpenFile& file, std::uint64_t at, std::span<unsigned char> into) {
  while (!into.empty()) {
    ssize_t got = ::pread(file.descriptor(), into.data(), into.size(), static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return system_error("");
    if (got == 0) return fail("the file ended early");
    into = into.subspan(static_cast<std::size_t>(got));
    at += static_cast<std::uint64_t>(got);
  }
  return {};
}

Result<std::vector<unsigned char>> read_all(const OpenFile& file) {
  std::vector<unsigned char> bytes;
  unsigned char buffer[65536];
  for (off_t at = 0;;) {
    ssize_t got = ::pread(file.descriptor(), buffer, sizeof buffer, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return system_error("");
    if (got == 0) return bytes;
    bytes.insert(bytes.end(), buffer, buffer + got);
    at += got;
  }
}

}  // namespace quorbelin::platform
