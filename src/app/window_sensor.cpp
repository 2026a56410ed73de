#include "app/window_sensor.hpp"

#include <atomic>
#include <chrono>
#include <optional>
#include <system_error>
#include <thread>

#include "app/window_manager.hpp"
#include "base/debug_log.hpp"
#include "base/flags.hpp"
#include "engine/key_handling.hpp"
#include "engine/typing_buffer.hpp"
#include "store/settings.hpp"

namespace quorbelin {
namespace {

constexpr auto kSensorPause = std::chrono::milliseconds(200);
// How long a reset at a change of focus stands for the sensor's own at the same switch: the
// sensor's look comes within a pause, or a few on a busy machine.
constexpr auto kFocusResetCovers = std::chrono::seconds(1);

// Process-lifetime state; never destroyed, since a detached sensor thread may still be
// finishing while the process ends.
struct SensorState {
  std::shared_ptr<SensorFlag> sensor_running = std::make_shared<SensorFlag>();
  std::shared_ptr<SensorFlag> sensor_keep_running = std::make_shared<SensorFlag>();
  std::atomic<std::size_t> live_threads{0};
  std::mutex last_selected_lock;
  std::optional<std::uint32_t> last_selected_pid;
};

SensorState& sensor_state() {
  static auto* state = new SensorState;
  return *state;
}

bool read_flag(SensorFlag& flag) {
  std::lock_guard guard(flag.lock);
  return flag.value;
}

void set_flag(SensorFlag& flag, bool value) {
  std::lock_guard guard(flag.lock);
  flag.value = value;
  flag.changed.notify_all();
}

bool is_excluded(const std::string& exe_name) {
  for (const std::string& excluded : excluded_processes()) {
    if (excluded == exe_name) return true;
  }
  return false;
}

// Records the matching process; true when it differs from the last one that matched.
bool note_selected_process(std::uint32_t process_id) {
  SensorState& state = sensor_state();
  std::lock_guard guard(state.last_selected_lock);
  if (state.last_selected_pid == process_id) return false;
  state.last_selected_pid = process_id;
  return true;
}

void launch_sensor_thread(SensorState& state) {
  // Marked live before the launch, so a start right after a stop always waits for this
  // thread, even when it has not run its first step yet.
  set_flag(*state.sensor_running, true);
  ++state.live_threads;
  try {
    std::thread(window_sensor_thread, state.sensor_running, state.sensor_keep_running).detach();
  } catch (const std::system_error& error) {
    --state.live_threads;
    set_flag(*state.sensor_running, false);
    state.sensor_keep_running->value = false;  // the caller holds its lock
    debug_log(std::string("Window sensor cannot start: ") + error.what());
  }
}

}  // namespace

// The desktop's own windows, which a shorthand must never be typed into even when someone
// selected them: its shell with the run and search boxes, its panels and application
// launchers; and the program's own windows.
const std::vector<std::string>& excluded_processes() {
  static const auto* names = new std::vector<std::string>{
      "gnome-shell", "plasmashell", "krunner",         "cinnamon",   "budgie-panel",
      "xfdesktop",   "xfce4-panel", "xfce4-appfinder", "mate-panel", "lxpanel",
      "lxqt-panel",  "lxqt-runner", "quorbelin"};
  return *names;
}

bool check_foreground_app() {
  ForegroundInfo info = foreground_window_info();
  if (is_excluded(info.exe_name)) return false;
  if (!working_window_list_contains(info.exe_name)) return false;
  if (!note_selected_process(info.process_id)) return true;
  // A switch whose change of focus the hook reported has reset the typing state already, and
  // the user may have typed on in the new window since (the window manager can name the
  // active window only after the focus moved, so the look that sees it may come a look later).
  if (!take_focus_change_reset(kFocusResetCovers)) reset_typing_state();
  debug_log("Window Change buffer sense");
  return true;
}

void start_window_sensor() {
  SensorState& state = sensor_state();
  if (read_flag(*state.sensor_keep_running)) {
    debug_log("Window sensor already running");
    return;
  }
  {
    // A thread told to stop ends within one pause and one check.
    SensorFlag& running = *state.sensor_running;
    std::unique_lock guard(running.lock);
    running.changed.wait(guard, [&] { return !running.value; });
  }
  SensorFlag& keep_running = *state.sensor_keep_running;
  std::lock_guard guard(keep_running.lock);
  keep_running.value = true;
  debug_log("Running Window Sensor");
  // Launched under the lock, so the thread's first read waits until the launch is complete.
  launch_sensor_thread(state);
}

void stop_window_sensor() {
  SensorFlag& keep_running = *sensor_state().sensor_keep_running;
  std::lock_guard guard(keep_running.lock);
  keep_running.value = false;
  debug_log("Window sensor closed");
}

void window_sensor_thread(std::shared_ptr<SensorFlag> sensor_running,
                          std::shared_ptr<SensorFlag> sensor_keep_running) {
  debug_log("Window Sensor thread");
  while (read_flag(*sensor_keep_running)) {
    foreground_selected.store(check_foreground_app());
    // A stop that came during the check ends the thread without a pause.
    if (read_flag(*sensor_keep_running)) std::this_thread::sleep_for(kSensorPause);
  }
  --sensor_state().live_threads;
  set_flag(*sensor_running, false);
}

std::size_t window_sensor_threads() {
  return sensor_state().live_threads.load();
}

}  // namespace quorbelin
