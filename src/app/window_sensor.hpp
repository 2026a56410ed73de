#pragma once
// Keeps `foreground_selected` true exactly while an active selected application is in
// front: the one foreground check, and the thread that repeats it every 200 ms while the
// program is on. When a selected application of another process comes forward the typing
// state is emptied, so a shorthand never completes from another application's characters.

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quorbelin {

/// Executables for which the check is always false, even when selected.
const std::vector<std::string>& excluded_processes();

/// Whether the foreground window's process is an active selected application and not an
/// excluded one; empties the typing state when that process differs from the last match.
bool check_foreground_app();

/// A flag of the sensor under its own lock, shared between the starter and the thread.
struct SensorFlag {
  std::mutex lock;
  std::condition_variable changed;
  bool value = false;
};

/// Starts the sensor thread unless it is started; waits first for a stopping thread to end.
/// Called by the on/off switch only, under its lock.
void start_window_sensor();

/// Tells the sensor thread to end; returns at once. Called by the on/off switch only.
void stop_window_sensor();

/// The sensor thread's body, given both shared flags.
void window_sensor_thread(std::shared_ptr<SensorFlag> sensor_running,
                          std::shared_ptr<SensorFlag> sensor_keep_running);

/// How many sensor threads are alive (launched and not yet ended).
std::size_t window_sensor_threads();

}  // namespace quorbelin
