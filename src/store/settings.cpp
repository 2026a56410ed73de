#include "store/settings.hpp"

#include <mutex>
#include <utility>

#include "store/store.hpp"

namespace quorbelin {

std::unordered_map<std::string, bool> settings_map;

namespace {

// Guards `names`; held only to copy, scan or swap, and no other lock is taken under it.
std::mutex window_list_lock;
std::vector<std::string> window_list_names;

// Sets a flag from the map only when the settings named it, so a missing row keeps the default.
void copy_flag(const std::string& key, std::atomic<bool>& flag) {
  if (has_key(key)) flag.store(setting_enabled(key));
}

}  // namespace

bool has_key(const std::string& key) {
  return settings_map.contains(key);
}

bool setting_enabled(const std::string& key) {
  auto found = settings_map.find(key);
  return found != settings_map.end() && found->second;
}

Status update_software_settings() {
  auto rows = load_settings();
  if (!rows) return fail(rows.error());
  for (const SqlRow& row : *rows) {
    if (auto parsed = parse_list_row(row)) settings_map[parsed->name] = parsed->active;
  }
  copy_flag("auto_start_up", auto_start_up);
  copy_flag("user_space_rejoin_action", user_space_rejoin_action);
  return {};
}

std::vector<std::string> working_window_list() {
  std::lock_guard guard(window_list_lock);
  return window_list_names;
}

bool working_window_list_contains(std::string_view name) {
  std::lock_guard guard(window_list_lock);
  for (const std::string& entry : window_list_names) {
    if (entry == name) return true;
  }
  return false;
}

void set_working_window_list(std::vector<std::string> names) {
  std::lock_guard guard(window_list_lock);
  window_list_names.swap(names);
}

Status update_working_window_list() {
  auto rows = load_softwares_list();
  if (!rows) return fail(rows.error());
  std::vector<std::string> names;
  for (const SqlRow& row : *rows) {
    auto parsed = parse_list_row(row);
    if (parsed && parsed->active) names.push_back(std::move(parsed->name));
  }
  // The old vector is freed after the lock is released, so readers wait only for the swap.
  set_working_window_list(std::move(names));
  return {};
}

}  // namespace quorbelin
