#pragma once
// Files that no other user can plant, link or swap: a private folder of ours, files created
// afresh in it, and open descriptors through which a file is read and run, so that the bytes
// checked are the bytes used whatever later happens to the file's name.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace quorbelin::platform {

/// An open file descriptor, closed with the object.
class OpenFile {
 public:
  OpenFile() = default;
  explicit OpenFile(int descriptor) : descriptor_(descriptor) {}
  ~OpenFile();
  OpenFile(OpenFile&& other) noexcept;
  OpenFile& operator=(OpenFile&& other) noexcept;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  int descriptor() const { return descriptor_; }
  explicit operator bool() const { return descriptor_ >= 0; }
  /// Hands the descriptor over to the caller, who closes it from then on.
  int release();

 private:
  int descriptor_ = -1;
};

/// The folder `name` in `parent`, created with mode 0700 when missing. An existing one must be
/// a folder (not a link) that we own; it is narrowed to 0700.
Result<std::filesystem::path> private_folder(const std::filesystem::path& parent,
                                             const std::string& name);

/// The private folder for downloads: "quorbelin-downloads" in $XDG_RUNTIME_DIR (an absolute
/// path), else "downloads" in the per-user data folder.
Result<std::filesystem::path> download_folder();

/// The file `name` in `folder` opened read-only when it is a plain file of ours of exactly
/// `size` bytes; none when there is nothing of that name or something else (another size or
/// owner, a link, not a plain file). An error only when it cannot be looked at.
Result<std::optional<OpenFile>> open_own_file(const std::filesystem::path& folder,
                                              const std::string& name, std::uint64_t size);

/// Creates `name` in `folder` afresh for writing, mode 0700, never through a link: whatever
/// has that name there is removed first.
Result<OpenFile> create_fresh_file(const std::filesystem::path& folder, const std::string& name);

/// Writes all the bytes at the file's position.
Status write_all(const OpenFile& file, std::string_view bytes);

/// A read-only descriptor of the same file (not of whatever its name leads to now).
Result<OpenFile> reopen_read_only(const OpenFile& file);

/// The file's size in bytes.
Result<std::uint64_t> file_size(const OpenFile& file);

/// Fills `into` with the file's bytes from offset `at`; an error when the file ends first.
Status read_exactly(const OpenFile& file, std::uint64_t at, std::span<unsigned char> into);

/// The whole content of the file, read from its start.
Result<std::vector<unsigned char>> read_all(const OpenFile& file);

}  // namespace quorbelin::platform
