/*
 * Implements the tray menu's four actions. Active reads its entry's check mark and switches to the
 * opposite. About builds its window on the GUI thread. Settings and Close pass their waiting to
 * detached threads, so the tray dispatch thread returns at once. `tray_menu_actions` wraps each
 * action as a `TrayCallback` for the tray description.
 */
#include "app/tray_actions.hpp"

#include <thread>

#include "app/on_off_switch.hpp"
#include "base/debug_log.hpp"
#include "base/process_exit.hpp"
#include "engine/key_handling.hpp"
#include "ui/dialogs.hpp"
#include "ui/panel.hpp"
#include "ui/software_about.hpp"

namespace quorbelin {

void on_active_item(TrayEvent event) {
  if (std::shared_ptr<TrayHandle> handle = tray_handle.load()) {
    // The mark is read and its lock released before the switch takes the lock again.
    std::optional<bool> checked = tray_check(*handle, event);
    // An event with no checkable entry gives none, which counts as unchecked, so the program
    // switches on.
    set_active_state(!checked.value_or(false), true);
  }
  debug_log("Active Item Clicked");
}

void on_settings_item(TrayEvent) {
  debug_log("Settings Panel");
  std::thread(settings_panel_thread).detach();
}

void settings_panel_thread() {
  std::optional<GuiValue> result = run_on_gui_thread(build_main_window, std::nullopt);
  const bool* closed = result ? std::get_if<bool>(&*result) : nullptr;
  if (closed != nullptr && *closed) debug_log("Settings Panel closed");
}

void on_about_item(TrayEvent) {
  debug_log("about view");
  (void)run_on_gui_thread(build_about_window, std::nullopt);
}

void on_close_item(TrayEvent) {
  debug_log("Close Item Clicked");
  std::thread(close_confirm_thread).detach();
}

void close_confirm_thread() {
  Result<bool> answer =
      show_confirm("Close Quorbelin", "Are you sure you want to close Quorbelin?");
  // A failed dialog counts the same as "No": the process keeps running.
  if (!answer || !*answer) return;
  // A replacement going out is finished, not cut off amid its keys.
  stop_key_handling();
  end_process(0);
}

TrayActions tray_menu_actions() {
  return TrayActions{make_tray_callback(on_active_item), make_tray_callback(on_settings_item),
                     make_tray_callback(on_about_item), make_tray_callback(on_close_item)};
}

}  // namespace quorbelin
