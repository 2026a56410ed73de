#pragma once
// Auto Start-Up at log-in: a freedesktop autostart entry runs "quorbelin --autostart", which
// ends at once while the `auto_start_up` setting is off. A system-wide install ships the entry
// in the system autostart folder; a per-user install ships it in its runtime folder, and the
// installed program copies it into the user's autostart folder on its first start, whenever
// the data folder was made (a build's program may have made it before). A mark in the data
// folder remembers the offer, so a user who deleted the entry has turned it off for good.

#include <filesystem>
#include <optional>

#include "base/result.hpp"

namespace quorbelin {

/// The entry's file name, in the system and the user autostart folders alike.
inline constexpr const char* kAutostartEntryName = "quorbelin.desktop";
/// The runtime folder's copy of the entry that a per-user install ships.
inline constexpr const char* kShippedAutostartEntry = "./quorbelin-autostart.desktop";
/// The mark in the data folder: the entry was offered once.
inline constexpr const char* kAutostartOfferedMark = "autostart-offered";

/// Copies the shipped entry into the user's autostart folder ($XDG_CONFIG_HOME/autostart)
/// and marks `data_folder`, unless the mark is there, nothing is shipped (the program of a
/// build folder), a system autostart folder holds the entry, or the user's folder holds one
/// (which is then only marked). Gives the path written, none when nothing was written, or an
/// error text.
Result<std::optional<std::filesystem::path>> offer_user_autostart_entry(
    const std::filesystem::path& data_folder);

/// `offer_user_autostart_entry` in the user's data folder, with a debug line on what it did.
void offer_autostart_entry();

}  // namespace quorbelin
