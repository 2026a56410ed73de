#include "platform/process_name.hpp"

#include <cstddef>
#include <string_view>
#include <system_error>

#include "platform/file_content.hpp"

namespace quorbelin::platform {
namespace {

// The longest command name the kernel keeps (TASK_COMM_LEN less its NUL).
constexpr std::size_t kCommandNameLength = 15;

// Empty when it cannot be read: the process may have ended by now.
std::string read_text(const std::filesystem::path& file) {
  auto content = read_file_content(file);
  return content ? std::string(content->begin(), content->end()) : std::string();
}

// The base name of the command line's first word (its arguments are separated by NULs, or by
// spaces where a program rewrote its command line).
std::string command_line_name(const std::filesystem::path& proc_folder) {
  std::string text = read_text(proc_folder / "cmdline");
  std::string_view first(text);
  first = first.substr(0, first.find_first_of(std::string_view("\0 ", 2)));
  auto slash = first.rfind('/');
  return std::string(slash == std::string_view::npos ? first : first.substr(slash + 1));
}

}  // namespace

std::string process_executable_name(const std::filesystem::path& proc_folder) {
  std::error_code error;
  auto target = std::filesystem::read_symlink(proc_folder / "exe", error);
  if (!error && !target.empty()) {
    // A program replaced on disk while running still has its old name.
    std::string name = target.filename().string();
    constexpr std::string_view kDeleted = " (deleted)";
    if (name.ends_with(kDeleted)) name.resize(name.size() - kDeleted.size());
    return name;
  }
  std::string command = read_text(proc_folder / "comm");
  if (command.ends_with('\n')) command.pop_back();
  // Only a command name of the full 15 bytes may have been cut, and the command line's name
  // completes it only where it extends it: a program may set its first word to anything.
  if (command.size() < kCommandNameLength) return command;
  std::string full = command_line_name(proc_folder);
  return full.size() > command.size() && full.starts_with(command) ? full : command;
}

}  // namespace quorbelin::platform
