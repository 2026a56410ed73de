/*
 * Turns the text of a file drop into a DroppedApp. single_dropped_path reduces the drop to one
 * path. A .lnk file is parsed for its LinkInfo local base path, and a .desktop file for the
 * program of its Exec line, which resolve_on_path looks up on the search path. The resulting path
 * must be an executable regular file; it is then made canonical, so the name and label kept are
 * those of the file that symbolic links lead to. Each step returns none or a failure instead of
 * guessing, so a drop that cannot be read plainly adds nothing.
 */
#include "platform/dropped_app.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "base/utf8.hpp"
#include "platform/file_content.hpp"

namespace quorbelin::platform {

namespace {

// Shell-link layout (the published format): a 76-byte header with the link class id and
// the flags, an optional item-id list, then the LinkInfo block with the base path offsets.
constexpr std::size_t kHeaderSize = 0x4C;
constexpr std::array<unsigned char, 16> kLinkClassId{
    0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
constexpr std::uint32_t kHasTargetIdList = 0x1;
constexpr std::uint32_t kHasLinkInfo = 0x2;
constexpr std::uint32_t kVolumeIdAndLocalBasePath = 0x1;

// Reads `bytes` little-endian bytes at `at`; none when they do not all lie inside the data. The
// check subtracts instead of adding so that a huge `at` cannot overflow: at 10 with 2 bytes in an
// 11-byte span fails because 11 - 10 < 2.
std::optional<std::uint32_t> read_le(std::span<const unsigned char> data, std::size_t at,
                                     int bytes) {
  if (at > data.size() || data.size() - at < static_cast<std::size_t>(bytes)) return std::nullopt;
  std::uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= std::uint32_t{data[at + i]} << (8 * i);
  return value;
}

// A NUL-terminated 8-bit string inside [at, end); none when it runs past the block.
std::optional<std::string> read_narrow(std::span<const unsigned char> block, std::size_t at) {
  std::string text;
  // The bytes are copied as they are, with no code page conversion; an offset past the block
  // returns none because the loop never runs.
  for (std::size_t i = at; i < block.size(); ++i) {
    if (block[i] == 0) return text;
    text += static_cast<char>(block[i]);
  }
  return std::nullopt;
}

// A NUL-terminated UTF-16LE string, converted to UTF-8; none on a broken surrogate.
std::optional<std::string> read_wide(std::span<const unsigned char> block, std::size_t at) {
  std::string text;
  for (std::size_t i = at;; i += 2) {
    auto unit = read_le(block, i, 2);
    if (!unit) return std::nullopt;
    if (*unit == 0) return text;
    std::uint32_t cp = *unit;
    // A high surrogate must be followed by a low one: 0xD83D then 0xDE00 gives 0x10000 + (0x3D <<
    // 10) + 0x200 = 0x1F600. A lone low surrogate fails as well.
    if (cp >= 0xD800 && cp < 0xDC00) {
      auto low = read_le(block, i + 2, 2);
      if (!low || *low < 0xDC00 || *low >= 0xE000) return std::nullopt;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
      i += 2;
    } else if (cp >= 0xDC00 && cp < 0xE000) {
      return std::nullopt;
    }
    append_utf8(text, cp);
  }
}

// Checks only the lead byte's range and that the right number of continuation bytes follows; leads
// C0 and C1, leads from F5 up and stray continuation bytes are refused.
bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    if (c >= 0xC2 && c < 0xE0) {
      extra = 1;
    } else if (c >= 0xE0 && c < 0xF0) {
      extra = 2;
    } else if (c >= 0xF0 && c < 0xF5) {
      extra = 3;
    } else if (c >= 0x80) {
      return false;
    }
    // Too few bytes are left for the sequence: a lone 0xC3 at the end has 1 byte left but needs 2.
    if (text.size() - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += extra + 1;
  }
  return true;
}

// The text after the last dot, which the caller compares case-sensitively, so "APP.LNK" is treated
// as a plain file; a name with no dot gives an empty extension.
std::string_view extension_of(std::string_view file_name) {
  const auto dot = file_name.rfind('.');
  return dot == std::string_view::npos ? std::string_view{} : file_name.substr(dot + 1);
}

std::string percent_decode(std::string_view text) {
  std::string out;
  // Only a percent sign followed by two hex digits is decoded ("a%20b" becomes "a b"); any other
  // percent sign is kept as it is.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() &&
        std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The one path of a drop: the toolkit hands file drops over as paths or file URIs, one
// per line; several lines mean several files, which the list cannot take at once.
std::optional<std::string> single_dropped_path(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '\0'))
    text.remove_suffix(1);
  if (text.empty() || text.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
  constexpr std::string_view kFileScheme = "file://";
  if (text.starts_with(kFileScheme)) {
    text.remove_prefix(kFileScheme.size());
    const auto slash = text.find('/');  // skips an optional host name
    if (slash == std::string_view::npos) return std::nullopt;
    return percent_decode(text.substr(slash));
  }
  return std::string(text);
}

std::optional<std::string> resolve_on_path(const std::string& program, std::string_view path) {
  // A name that contains a slash is used as given, without any search.
  if (program.find('/') != std::string::npos) return program;
  std::size_t start = 0;
  // The loop runs while start <= size, so a trailing colon still yields a last, empty entry:
  // "/usr/bin:" tries /usr/bin, then the current folder.
  while (start <= path.size()) {
    const auto end = std::min(path.find(':', start), path.size());
    const std::string_view dir = path.substr(start, end - start);
    // An empty entry of the search path means the current folder.
    const std::filesystem::path candidate =
        std::filesystem::path(dir.empty() ? std::string_view(".") : dir) / program;
    if (is_executable_file(candidate.string())) return candidate.string();
    start = end + 1;
  }
  return std::nullopt;
}

// The first argument of an Exec value, with the launcher format's double quotes and escapes.
std::string first_exec_argument(std::string_view exec) {
  std::string arg;
  std::size_t i = exec.find_first_not_of(" \t");
  if (i == std::string_view::npos) return arg;
  if (exec[i] == '"') {
    // Inside quotes a backslash makes the next character literal, and a missing closing quote ends
    // the argument at the end of the value; unquoted, the argument ends at the first space or tab.
    for (++i; i < exec.size() && exec[i] != '"'; ++i) {
      if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
      arg += exec[i];
    }
    return arg;
  }
  for (; i < exec.size() && exec[i] != ' ' && exec[i] != '\t'; ++i) arg += exec[i];
  return arg;
}

}  // namespace

Result<std::string> parse_shell_link(std::span<const unsigned char> data) {
  auto header = read_le(data, 0, 4);
  if (!header || *header != kHeaderSize || data.size() < kHeaderSize ||
      !std::equal(kLinkClassId.begin(), kLinkClassId.end(), data.begin() + 4))
    return fail("Not a shell link");
  // This read cannot fail, because the data has been checked to hold at least the 76 header bytes.
  const std::uint32_t flags = *read_le(data, 20, 4);
  std::size_t at = kHeaderSize;
  if (flags & kHasTargetIdList) {
    auto id_list_size = read_le(data, at, 2);
    if (!id_list_size) return fail("Damaged shell link");
    // The id list is skipped by its own 2-byte size; if that overruns the data, `at` lies past the
    // end and the next read_le turns this into a failure.
    at += 2 + *id_list_size;
  }
  if (!(flags & kHasLinkInfo)) return fail("Shell link without LinkInfo");
  auto info_size = read_le(data, at, 4);
  // LinkInfo must be at least 0x1C bytes, so the fixed reads at offsets 4, 8 and 16 below stay
  // inside `info`.
  if (!info_size || *info_size < 0x1C || data.size() - at < *info_size)
    return fail("Damaged shell link");
  const auto info = data.subspan(at, *info_size);
  const std::uint32_t info_header = *read_le(info, 4, 4);
  const std::uint32_t info_flags = *read_le(info, 8, 4);
  if (!(info_flags & kVolumeIdAndLocalBasePath)) return fail("Shell link without local path");
  std::optional<std::string> path;
  // The UTF-16 base path offset exists only when the LinkInfo header is 0x24 bytes or longer. That
  // path is preferred; the 8-bit path at offset 16 is the fallback when the offset is absent or
  // zero or the string is broken, and it is accepted only if its bytes already form valid UTF-8.
  if (info_header >= 0x24) {
    if (auto wide_offset = read_le(info, 28, 4); wide_offset && *wide_offset != 0)
      path = read_wide(info, *wide_offset);
  }
  if (!path) path = read_narrow(info, *read_le(info, 16, 4));
  if (!path || path->empty() || !valid_utf8(*path)) return fail("Damaged shell link");
  return *path;
}

std::optional<std::string> desktop_entry_program(std::string_view launcher_text,
                                                 std::string_view search_path) {
  bool in_entry = false;
  std::size_t start = 0;
  while (start < launcher_text.size()) {
    auto end = std::min(launcher_text.find('\n', start), launcher_text.size());
    std::string_view line = launcher_text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A group header switches in_entry, so only keys of the [Desktop Entry] group count.
    if (line.starts_with("[")) {
      in_entry = line == "[Desktop Entry]";
      continue;
    }
    if (!in_entry || !line.starts_with("Exec")) continue;
    auto eq = line.find('=');
    // Only spaces may stand between "Exec" and '=', which accepts "Exec = x" and skips keys such
    // as "ExecStart=".
    if (eq == std::string_view::npos ||
        line.substr(4, eq - 4).find_first_not_of(" ") != std::string_view::npos)
      continue;
    const std::string program = first_exec_argument(line.substr(eq + 1));
    // The first matching Exec line decides: an empty program gives none, and later lines are not
    // looked at.
    if (program.empty()) return std::nullopt;
    return resolve_on_path(program, search_path);
  }
  return std::nullopt;
}

// stat follows symbolic links; any one of the owner, group or other execute bits is enough,
// whether or not the current user may run the file.
bool is_executable_file(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  return (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

std::optional<DroppedApp> resolve_dropped_app(std::string_view drop_text) {
  auto path = single_dropped_path(drop_text);
  if (!path || !valid_utf8(*path)) return std::nullopt;
  const std::string file_name = std::filesystem::path(*path).filename().string();
  const std::string_view extension = extension_of(file_name);
  // Only these exact lower-case extensions are read and followed; any other file must itself be
  // executable.
  if (extension == "lnk" || extension == "desktop") {
    auto data = read_file_content(*path);
    if (!data) return std::nullopt;
    if (extension == "lnk") {
      auto target = parse_shell_link(*data);
      if (!target) return std::nullopt;
      path = *target;
    } else {
      // When PATH is not in the environment, a fixed search path is used.
      const char* search = std::getenv("PATH");
      auto program = desktop_entry_program(
          std::string_view(reinterpret_cast<const char*>(data->data()), data->size()),
          search ? search : "/usr/local/bin:/usr/bin:/bin");
      if (!program) return std::nullopt;
      path = *program;
    }
  }
  if (!is_executable_file(*path)) return std::nullopt;
  // The window sensor sees the program that symbolic links lead to (x-terminal-emulator runs
  // as xterm), so the name is taken from that one.
  std::error_code error;
  const std::filesystem::path file = std::filesystem::canonical(*path, error);
  if (error) return std::nullopt;
  // Name and label come from the canonical path: "/opt/tool/run.sh" gives the name "run.sh" and
  // the label "run".
  DroppedApp app{file.filename().string(), file.stem().string()};
  if (app.name.empty() || app.label.empty() || !valid_utf8(app.name)) return std::nullopt;
  return app;
}

}  // namespace quorbelin::platform
