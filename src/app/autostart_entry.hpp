#pragma once
// Auto Start-Up at log-in: a freedesktop autostart entry runs "quorbelin --autostart", which
// ends at once while the `auto_start_up` setting is off. A system-wide install ships the entry
// in the system autostart folder; a per-user install ships it in its runtime folder, and the
// program copies it into the user's autostart folder once, on the start that makes its data
// folder. It never writes it again, so a user who deleted the entry has turned it off for good.

#include <filesystem>

#include "base/result.hpp"

namespace quorbelin {

/// The entry's file name, in the system and the user autostart folders alike.
inline constexpr const char* kAutostartEntryName = "quorbelin.desktop";
/// The runtime folder's copy of the entry that a per-user install ships.
inline constexpr const char* kShippedAutostartEntry = "./quorbelin-autostart.desktop";

/// Copies the shipped entry into the user's autostart folder ($XDG_CONFIG_HOME/autostart),
/// unless a system autostart folder holds the entry, the user's folder holds one already, or
/// nothing is shipped (the program of a build folder). Gives the path written, none when
/// nothing was to be done, or an error text.
Result<std::optional<std::filesystem::path>> write_user_autostart_entry();

}  // namespace quorbelin
