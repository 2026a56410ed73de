#include "app/on_off_switch.hpp"

#include <filesystem>
#include <system_error>

#include "app/notifier.hpp"
#include "app/tray_icons.hpp"
#include "app/window_sensor.hpp"
#include "base/debug_log.hpp"
#include "base/flags.hpp"
#include "base/runtime_folder.hpp"
#include "engine/keyboard_hook.hpp"
#include "engine/typing_buffer.hpp"

namespace quorbelin {
namespace {

// The entry whose check mark shows the state.
const TrayEvent& active_item_event() {
  static const TrayEvent event{MenuText{"active_item"}};
  return event;
}

void switch_on() {
  debug_log("Starting");
  start_window_sensor();
  debug_log("Context checking update");
  reset_typing_state();
  debug_log("Keyboard Resume");
  keyboard_hook().enable();
}

void switch_off() {
  debug_log("Stopping");
  stop_window_sensor();
  debug_log("Keyboard Pause");
  keyboard_hook().disable();
}

// Each operation takes the handle's lock on its own, so nothing else is held with it.
void show_state_in_tray(bool active) {
  std::shared_ptr<TrayHandle> handle = tray_handle.load();
  if (!handle) return;
  debug_log("Checkable update");
  set_tray_check(*handle, active_item_event(), active);
  debug_log("Icon setting");
  // The built-in pictures always decode, so there is no error to pass on.
  (void)set_tray_icon(*handle, active ? active_tray_icon : inactive_tray_icon);
  debug_log("Tooltip changing");
  set_tray_tooltip(*handle, active ? "Quorbelin" : "Quorbelin (INACTIVE)");
}

void notify_state(bool active) {
  platform::Notification notification;
  notification.title = std::string("Quorbelin: ") + (active ? "Activated" : "Inactive");
  notification.body = active ? "Quorbelin has started successfully." : "Quorbelin Got disabled";
  notification.icon_path = notification_icon_path();
  notification.app_name = "Quorbelin";
  notification.timeout_ms = 6000;
  // Shown by the notifier's worker: the switch is complete whether or not the service answers.
  post_notification(std::move(notification));
}

}  // namespace

std::mutex& state_change_lock() {
  static std::mutex lock;
  return lock;
}

const std::string& notification_icon_path() {
  static const std::string path = [] {
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::canonical(runtime_path("./images/logo.png"), error);
    return error ? std::string() : resolved.string();
  }();
  return path;
}

void set_active_state(bool active, bool notify) {
  debug_log("Process state change request");
  std::lock_guard guard(state_change_lock());
  debug_log("Process state changing");
  is_active = active;
  foreground_selected = check_foreground_app();
  if (active)
    switch_on();
  else
    switch_off();
  debug_log("Process change icon change step");
  show_state_in_tray(active);
  if (notify) notify_state(active);
  debug_log(active ? "Quorbelin Activated" : "Quorbelin Inactive");
}

void on_tray_icon_event(TrayEvent event) {
  if (!std::holds_alternative<DoubleClick>(event)) return;
  set_active_state(flip_is_active(), true);
}

}  // namespace quorbelin
