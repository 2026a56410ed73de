#pragma once
// The foreground window's process, as the window sensor compares it.

#include <cstdint>
#include <string>

namespace quorbelin {

/// The process behind the foreground window.
struct ForegroundInfo {
  std::uint32_t process_id = 0;  ///< 0 when no window is in the foreground
  std::string exe_name;          ///< executable file name without folder; empty when unknown
};

/// Finds the foreground window's process id and executable name; never fails.
ForegroundInfo foreground_window_info();

}  // namespace quorbelin
