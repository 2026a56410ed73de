#include "app/startup.hpp"

#include <mutex>
#include <string>

#include "app/on_off_switch.hpp"
#include "app/runtime_files.hpp"
#include "app/tray_actions.hpp"
#include "app/tray_bar.hpp"
#include "app/window_sensor.hpp"
#include "base/debug_log.hpp"
#include "base/process_exit.hpp"
#include "engine/data_map.hpp"
#include "engine/io_processor.hpp"
#include "engine/key_handling.hpp"
#include "engine/keyboard_hook.hpp"
#include "store/settings.hpp"
#include "ui/dialogs.hpp"
#include "ui/splash_screen.hpp"

namespace quorbelin {
namespace {

struct SplashSlot {
  std::mutex lock;
  std::optional<GuiValue> value;
};

SplashSlot& splash_slot() {
  static auto* slot = new SplashSlot;  // never destroyed: the process may end from any thread
  return *slot;
}

[[noreturn]] void fail_start(const std::string& text) {
  debug_log("Error happened: " + text);
  show_message(MessageKind::error, "Something is not going correctly; please try again.");
  end_process(kStartFailureExitCode);
}

void show_splash() {
  std::optional<GuiValue> shown = run_on_gui_thread(build_splash_window, std::nullopt);
  SplashSlot& slot = splash_slot();
  std::lock_guard guard(slot.lock);
  slot.value = std::move(shown);
}

void hide_splash() {
  std::optional<GuiValue> shown = splash_window();
  if (shown && std::holds_alternative<Window>(*shown)) (void)run_on_gui_thread(hide_window, *shown);
}

// Built on first use, so the Active entry starts as `is_active` is then: off.
const TrayDescription& tray_description() {
  static const TrayDescription description = make_tray_description(tray_menu_actions());
  return description;
}

// The text of a failed build goes into the debug line, so "no system tray found" can be told
// from other failures.
void open_tray(std::chrono::seconds tray_wait) {
  auto handle = init_tray(tray_description(), tray_wait);
  if (!handle) fail_start("Failed to open tray icon (" + handle.error() + ")");
  tray_handle.store(std::move(*handle));
  add_tray_listener(on_tray_icon_event);
}

void start_hook() {
  set_active_state_switch(set_active_state);
  set_foreground_check(check_foreground_app);
  const MouseKeyboardHook& hook = keyboard_hook();
  hook.on_key_press(spawn_typed_key_thread);
  hook.on_click(on_mouse_click);
  hook.on_special_key(spawn_special_key_thread);
  hook.on_focus_change(spawn_focus_change);
  hook.start();
}

}  // namespace

std::optional<GuiValue> splash_window() {
  SplashSlot& slot = splash_slot();
  std::lock_guard guard(slot.lock);
  return slot.value;
}

void startup_worker(Args args) {
  // The typing engine reads its settings (`context_buffer`) from the store's map from now on;
  // before the map is filled that reads false, as the engine's own default does.
  set_setting_reader(setting_enabled);
  // The store's text goes into the debug line: a missing ./db, a locked file and a crafted
  // database each say what they are.
  if (Status loaded = update_software_settings(); !loaded)
    fail_start("Error at update software settings (" + loaded.error() + ")");
  if (args.autostart && !auto_start_up) {
    debug_log("Autostart disabled");
    end_process(0);
  }
  show_splash();
  if (Status loaded = load_data_map_folders(dictionary_folders(args)); !loaded)
    fail_start("Error loading data map: " + loaded.error());
  open_tray(args.autostart ? kAutostartTrayWait : kTrayWait);
  if (Status loaded = update_working_window_list(); !loaded)
    fail_start("Error at update working window list (" + loaded.error() + ")");
  start_hook();
  debug_log("Started");
  set_active_state(true, true);
  hide_splash();
}

}  // namespace quorbelin
