#include "platform/file_content.hpp"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "platform/private_files.hpp"

namespace quorbelin::platform {

Result<std::vector<unsigned char>> read_file_content(const std::filesystem::path& path) {
  // Non-blocking, so that a pipe with no writer does not hold the caller at the open.
  OpenFile file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file) return fail("Cannot open " + path.string() + ": " + std::strerror(errno));
  auto content = read_all(file);
  if (!content) return fail("Cannot read " + path.string() + ": " + content.error());
  return content;
}

}  // namespace quorbelin::platform
