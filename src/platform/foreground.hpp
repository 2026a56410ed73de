#pragma once

#include <cstdint>
#include <string>

namespace quorbelin::platform {

/// The process behind the foreground window.
struct ForegroundProcess {
  std::uint32_t process_id = 0;  ///< 0 when no window is in the foreground.
  std::string exe_name;          ///< executable file name without folder; empty when unknown.
};

/// Finds the foreground window's process; never fails.
ForegroundProcess foreground_process();

}  // namespace quorbelin::platform
