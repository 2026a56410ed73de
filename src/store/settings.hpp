#pragma once
// What the rest of the program reads of the store in memory: the settings read once at start-up
// and the executable names of the active selected applications.

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/flags.hpp"
#include "base/result.hpp"

namespace quorbelin {

/// Settings key to value, filled once by `update_software_settings` before the hook starts and
/// only read afterwards (hence no lock).
extern std::unordered_map<std::string, bool> settings_map;

/// True when `settings_map` holds the key.
bool has_key(const std::string& key);

/// The key's value in `settings_map`; false when the key is absent.
bool setting_enabled(const std::string& key);

/// Reads the `settings` table into `settings_map` and sets `auto_start_up` and
/// `user_space_rejoin_action` from it; on failure gives the loader's error text and changes
/// nothing.
Status update_software_settings();

/// A copy of the executable names of the active selected applications, in row order.
std::vector<std::string> working_window_list();

/// True when `name` equals one of the names in `working_window_list`, byte for byte.
bool working_window_list_contains(std::string_view name);

/// Replaces the whole of `working_window_list` at once (the reload's last step; tests use it).
void set_working_window_list(std::vector<std::string> names);

/// Reloads `working_window_list` from `softwares_list`; on failure gives the loader's error text
/// and keeps the previous names.
Status update_working_window_list();

}  // namespace quorbelin
