/*
 * Offers the shipped autostart entry once per data folder. It copies the entry into the user's
 * autostart folder unless the mark file exists, nothing is shipped, or a system autostart folder
 * already holds an entry of that name. The mark is written after the copy, or on its own when the
 * user already has an entry, so later starts skip the offer. Failures come back as error texts,
 * which offer_autostart_entry only logs.
 */
#include "app/autostart_entry.hpp"

#include <fstream>
#include <system_error>

#include "base/debug_log.hpp"
#include "base/error_text.hpp"
#include "base/runtime_folder.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"

namespace quorbelin {
namespace {

// Uses symlink_status, so a dangling link counts as present. A failed lookup yields a status that
// exists() treats as absent.
bool is_there(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

bool system_entry_exists() {
  for (const auto& folder : platform::system_config_folders()) {
    if (is_there(folder / "autostart" / kAutostartEntryName)) return true;
  }
  return false;
}

Status copy_entry(const std::filesystem::path& shipped, const std::filesystem::path& entry) {
  std::error_code error;
  std::filesystem::create_directories(entry.parent_path(), error);
  if (!error) std::filesystem::copy_file(shipped, entry, error);
  if (error) return fail("Cannot write " + entry.string() + ": " + system_error_debug(error));
  return {};
}

Status mark_offered(const std::filesystem::path& mark) {
  std::ofstream out(mark);
  if (!(out << "The autostart entry was offered; a deleted one stays deleted.\n"))
    return fail("Cannot write " + mark.string());
  return {};
}

}  // namespace

Result<std::optional<std::filesystem::path>> offer_user_autostart_entry(
    const std::filesystem::path& data_folder) {
  const std::filesystem::path mark = data_folder / kAutostartOfferedMark;
  const std::filesystem::path shipped = runtime_path(kShippedAutostartEntry);
  if (is_there(mark) || !is_there(shipped) || system_entry_exists())
    return std::optional<std::filesystem::path>();
  auto home = platform::config_home();
  if (!home) return fail("No configuration folder for the autostart entry");
  const std::filesystem::path entry = *home / "autostart" / kAutostartEntryName;
  std::optional<std::filesystem::path> written;
  // An entry the user already has is left untouched: only the mark is written, and `written` stays
  // empty.
  if (!is_there(entry)) {
    if (Status copied = copy_entry(shipped, entry); !copied) return Error{copied.error()};
    written = entry;
  }
  // The mark comes after the copy, so a failed copy returns before marking and the offer is tried
  // again at the next start.
  if (Status marked = mark_offered(mark); !marked) return Error{marked.error()};
  return written;
}

void offer_autostart_entry() {
  auto folder = app_data_dir();
  if (!folder) return;
  auto entry = offer_user_autostart_entry(*folder);
  if (!entry) debug_log(entry.error());
  if (entry && *entry) debug_log("Autostart entry written: " + (*entry)->string());
}

}  // namespace quorbelin
