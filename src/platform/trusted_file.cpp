#include "platform/trusted_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <vector>

namespace quorbelin::platform {

namespace {

// Links one walk may pass through, as many as the kernel allows in one lookup.
constexpr int kMaxLinks = 40;

// A folder of the walk, checked: its descriptor, its path (for the messages) and whether
// others may write it, its sticky bit keeping them off the user's entries only.
struct Folder {
  OpenFile descriptor;
  std::string path;
  bool shared_sticky = false;
};

bool ours_or_roots(const struct stat& info) {
  return info.st_uid == ::geteuid() || info.st_uid == 0;
}

bool others_may_write(const struct stat& info) {
  return (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

std::string joined(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// The names of a path's components, in order. A trailing slash (an empty last component) is
// kept as ".": both say the name before them must be a folder, as the kernel reads them.
void put_names_first(std::deque<std::string>& names, const std::filesystem::path& path) {
  std::vector<std::string> own;
  for (const auto& part : path.relative_path()) own.push_back(part.empty() ? "." : part.string());
  names.insert(names.begin(), own.begin(), own.end());
}

Error refusal(const std::string& shown, const std::string& why) {
  return fail("Refused " + shown + ": " + why);
}

constexpr const char* kReplaced = "it was replaced while it was checked";

bool same_file(const struct stat& one, const struct stat& other) {
  return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// One walk through a path from the root, a component at a time, each from the descriptor of
// the folder that was checked before it.
class TrustedWalk {
 public:
  explicit TrustedWalk(const std::filesystem::path& path) : shown_(path.string()) {}

  Result<std::optional<OpenFile>> open(const std::filesystem::path& path) {
    std::deque<std::string> names;
    put_names_first(names, path);
    if (path.is_relative()) {
      // A relative name starts in the working folder, whose own folders count as well.
      std::vector<char> working(PATH_MAX);
      if (::getcwd(working.data(), working.size()) == nullptr) return unchecked();
      put_names_first(names, working.data());
    }
    if (auto root = enter_root(); !root) return fail(root.error());
    int links = 0;
    while (!names.empty()) {
      std::string name = std::move(names.front());
      names.pop_front();
      if (name == ".") continue;
      if (name == "..") {
        if (folders_.size() > 1) folders_.pop_back();
        continue;
      }
      const Folder& parent = folders_.back();
      OpenFile entry(
          ::openat(parent.descriptor.descriptor(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
      if (!entry && errno == ENOENT) return std::optional<OpenFile>();
      if (!entry) return unchecked();
      struct stat info {};
      if (::fstat(entry.descriptor(), &info) != 0) return unchecked();
      std::string entry_path = joined(parent.path, name);
      if (parent.shared_sticky && info.st_uid != ::geteuid())
        return refused(entry_path + " in the shared folder " + parent.path +
                       " belongs to another user");
      // Where hard links to others' files are allowed (fs.protected_hardlinks=0), another user
      // can give a file of the user's a name in the shared folder.
      if (parent.shared_sticky && !S_ISDIR(info.st_mode) && info.st_nlink > 1)
        return refused(entry_path + " in the shared folder " + parent.path +
                       " has more than one hard link");
      if (S_ISLNK(info.st_mode)) {
        if (++links > kMaxLinks) return refused("it leads through too many links");
        auto target = link_target(entry);
        if (!target) return fail(target.error());
        // An absolute target starts again at the root; a relative one in the link's folder.
        if (target->is_absolute()) folders_.resize(1);
        put_names_first(names, *target);
        continue;
      }
      if (S_ISDIR(info.st_mode)) {
        if (auto entered = enter(std::move(entry), info, entry_path); !entered)
          return fail(entered.error());
        continue;
      }
      if (!names.empty()) {
        errno = ENOTDIR;
        return unchecked();
      }
      return open_file(name, info);
    }
    return refused("it is a folder, not a file");
  }

 private:
  Error refused(const std::string& why) const { return refusal(shown_, why); }
  Error unchecked() const { return fail("Cannot check " + shown_ + ": " + std::strerror(errno)); }

  Status enter_root() {
    OpenFile root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat info {};
    if (!root || ::fstat(root.descriptor(), &info) != 0) return unchecked();
    return enter(std::move(root), info, "/");
  }

  Status enter(OpenFile folder, const struct stat& info, std::string path) {
    if (!ours_or_roots(info)) return refused("the folder " + path + " belongs to another user");
    bool shared = others_may_write(info);
    if (shared && (info.st_mode & S_ISVTX) == 0)
      return refused("other users can write the folder " + path + " (chmod go-w " + path + ")");
    folders_.push_back({std::move(folder), std::move(path), shared});
    return {};
  }

  Result<std::filesystem::path> link_target(const OpenFile& link) const {
    std::vector<char> target(PATH_MAX);
    ssize_t size = ::readlinkat(link.descriptor(), "", target.data(), target.size());
    if (size < 0) return unchecked();
    return std::filesystem::path(std::string(target.data(), static_cast<std::size_t>(size)));
  }

  // Opens the file that was looked at for reading and checks it once more on the descriptor
  // that will be read: the same file, plain, and no one else's to write.
  Result<std::optional<OpenFile>> open_file(const std::string& name, const struct stat& seen) {
    if (!S_ISREG(seen.st_mode)) return refused("it is not a plain file");
    OpenFile file(::openat(folders_.back().descriptor.descriptor(), name.c_str(),
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file) return unchecked();
    struct stat info {};
    if (::fstat(file.descriptor(), &info) != 0) return unchecked();
    if (!same_file(info, seen)) return refused(kReplaced);
    if (!ours_or_roots(info)) return refused("it belongs to another user");
    if (others_may_write(info)) return refused("other users can write it (chmod go-w)");
    return std::optional<OpenFile>(std::move(file));
  }

  std::string shown_;
  std::vector<Folder> folders_;
};

}  // namespace

Result<std::optional<OpenFile>> open_trusted_file(const std::filesystem::path& path) {
  return TrustedWalk(path).open(path);
}

Status check_trusted_path(const std::filesystem::path& path, const OpenFile& file) {
  auto found = open_trusted_file(path);
  if (!found) return fail(found.error());
  struct stat held {
  }, reached{};
  if (!*found || ::fstat(file.descriptor(), &held) != 0 ||
      ::fstat((*found)->descriptor(), &reached) != 0 || !same_file(held, reached))
    return refusal(path.string(), kReplaced);
  return {};
}

Result<std::optional<std::string>> read_trusted_file(const std::filesystem::path& path,
                                                     std::size_t max_bytes) {
  auto opened = open_trusted_file(path);
  if (!opened) return fail(opened.error());
  if (!*opened) return std::optional<std::string>();
  std::string content;
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read((*opened)->descriptor(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail("Cannot read " + path.string() + ": " + std::strerror(errno));
    if (got == 0) return std::optional<std::string>(std::move(content));
    content.append(buffer, static_cast<std::size_t>(got));
    if (content.size() > max_bytes)
      return fail("Refused " + path.string() + ": it holds more than " + std::to_string(max_bytes) +
                  " bytes");
  }
}

}  // namespace quorbelin::platform
