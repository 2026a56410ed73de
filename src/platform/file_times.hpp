#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quorbelin::platform {

/// A file's times as Windows file times (100-ns intervals since 1601-01-01 UTC) and its size.
struct FileTimes {
  std::uint64_t creation_time = 0;  ///< 0 when the file system does not record it.
  std::uint64_t last_access_time = 0;
  std::uint64_t last_write_time = 0;
  std::uint64_t file_size = 0;
  bool regular_file = false;  ///< a plain file (links followed), not a folder or device.
};

/// Reads the metadata of `path`, following links; none when it cannot be read.
std::optional<FileTimes> file_times(const std::string& path);

}  // namespace quorbelin::platform
