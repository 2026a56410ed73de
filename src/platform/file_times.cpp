#include "platform/file_times.hpp"

#include <fcntl.h>
#include <sys/stat.h>

namespace quorbelin::platform {
namespace {

// Seconds from 1601-01-01 to the Unix epoch.
constexpr std::uint64_t kEpochOffset = 11644473600ULL;

std::uint64_t windows_file_time(const struct statx_timestamp& time) {
  if (time.tv_sec < -static_cast<std::int64_t>(kEpochOffset)) return 0;
  auto seconds = static_cast<std::uint64_t>(time.tv_sec + static_cast<std::int64_t>(kEpochOffset));
  return seconds * 10'000'000ULL + time.tv_nsec / 100;
}

}  // namespace

std::optional<FileTimes> file_times(const std::string& path) {
  struct statx info {};
  unsigned mask = STATX_TYPE | STATX_SIZE | STATX_ATIME | STATX_MTIME | STATX_BTIME;
  if (statx(AT_FDCWD, path.c_str(), 0, mask, &info) != 0) return std::nullopt;
  FileTimes times;
  times.regular_file = S_ISREG(info.stx_mode);
  times.file_size = info.stx_size;
  times.last_access_time = windows_file_time(info.stx_atime);
  times.last_write_time = windows_file_time(info.stx_mtime);
  if (info.stx_mask & STATX_BTIME) times.creation_time = windows_file_time(info.stx_btime);
  return times;
}

}  // namespace quorbelin::platform
