#pragma once
// Files whose content decides what the program does (its configuration, the dictionary, the
// certificates it trusts) are read only when no other user could have written them, as ssh
// reads its own files: the file and every folder on the way to it, from the root, belong to
// the user or to root, and neither their group nor others may write them. A folder that others
// may write but whose sticky bit is set (/tmp) lets others remove or rename only their own
// entries, so it is safe for an entry of the user's. The path is walked a component at a time
// from descriptors that were checked, links included (each link's target is walked the same
// way), and the file is read from the descriptor that was checked, so that no rename, link or
// swap between the check and the read can put another file in its place.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "platform/private_files.hpp"

namespace quorbelin::platform {

/// Opens the plain file at `path` for reading when only the user or root could have written
/// it and the folders on the way to it; none when nothing is there. An error names the file
/// and what is wrong ("Refused PATH: ...", or "Cannot check PATH: ..." when it cannot be
/// looked at).
Result<std::optional<OpenFile>> open_trusted_file(const std::filesystem::path& path);

/// Whether `path` leads, by the rule of `open_trusted_file`, to the open file `file` itself
/// (one the program opened or created by that name itself, such as its lock file): an error
/// as `open_trusted_file`'s, or "Refused PATH: it was replaced while it was checked" when the
/// path leads to another file or to none.
Status check_trusted_path(const std::filesystem::path& path, const OpenFile& file);

/// `open_trusted_file`, then the whole content; an error too when it holds more than
/// `max_bytes`.
Result<std::optional<std::string>> read_trusted_file(const std::filesystem::path& path,
                                                     std::size_t max_bytes);

}  // namespace quorbelin::platform
