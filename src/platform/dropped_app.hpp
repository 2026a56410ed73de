#pragma once
// What a file dropped onto the main window stands for: an executable, a shell link (.lnk)
// to one, or a desktop launcher (.desktop) whose program is found on PATH.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace quorbelin::platform {

/// An application as the selected-application list stores it.
struct DroppedApp {
  std::string name;   ///< the executable's file name
  std::string label;  ///< its file name without the extension
};

/// The LinkInfo local base path of shell-link data; fails when the data is not a shell link
/// or has no local base path.
Result<std::string> parse_shell_link(std::span<const unsigned char> data);

/// The program of a desktop launcher's `Exec=` line, resolved on the given search path
/// (colon-separated); none when the launcher has no usable program.
std::optional<std::string> desktop_entry_program(std::string_view launcher_text,
                                                 std::string_view search_path);

/// Whether the path names a regular file (after symbolic links) with an execute bit.
bool is_executable_file(const std::string& path);

/// The application a drop stands for, given the toolkit's text of the drop (a path or a
/// file URI): the executable that the file, a shell link's target or a launcher's program
/// finally is once symbolic links are followed; none for several files, folders, documents,
/// broken links and invalid text.
std::optional<DroppedApp> resolve_dropped_app(std::string_view drop_text);

}  // namespace quorbelin::platform
