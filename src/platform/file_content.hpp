#pragma once
// A file's whole content, read without streams: a read that fails half way (a file under
// /proc of a process that ended meanwhile, a folder given where a file was expected) is an
// error here, where a stream buffer throws it out of the reading loop.

#include <filesystem>
#include <vector>

#include "base/result.hpp"

namespace quorbelin::platform {

/// The whole content of the file at `path`; an error when it cannot be opened or read. A pipe
/// is not waited on: it reads as empty or as an error.
Result<std::vector<unsigned char>> read_file_content(const std::filesystem::path& path);

}  // namespace quorbelin::platform
