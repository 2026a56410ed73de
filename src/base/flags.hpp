#pragma once
// The process-wide flags, read and written atomically from any thread.

#include <atomic>

namespace quorbelin {

/// The program is switched on.
inline std::atomic<bool> is_active{false};

/// Flips `is_active` in one atomic step and returns the new value, so that two switches at
/// the same instant (F3, a double click) never compute the same state from one old value.
inline bool flip_is_active() {
  bool old = is_active.load();
  while (!is_active.compare_exchange_weak(old, !old)) {
  }
  return !old;
}
/// The foreground window belongs to an active selected application.
inline std::atomic<bool> foreground_selected{false};
/// Debug lines are printed; written once by `main` before other threads exist.
inline std::atomic<bool> debug_output{false};
/// The database lives under `app_data_dir` (false with `--dev`); written once by `main`.
inline std::atomic<bool> use_app_data_dir{true};
/// The `auto_start_up` setting (written by the settings load); true until the settings are loaded.
inline std::atomic<bool> auto_start_up{true};
/// The `user_space_rejoin_action` setting (written by the settings load); true until the settings
/// are loaded.
inline std::atomic<bool> user_space_rejoin_action{true};

/// The toolkit is initialised and the GUI loop takes tasks.
inline std::atomic<bool> gui_ready{false};

}  // namespace quorbelin
