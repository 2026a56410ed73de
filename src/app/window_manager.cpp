/*
 * Turns the platform's foreground process into a ForegroundInfo, moving its executable name
 * across.
 */
#include "app/window_manager.hpp"

#include "platform/foreground.hpp"

namespace quorbelin {

ForegroundInfo foreground_window_info() {
  platform::ForegroundProcess process = platform::foreground_process();
  return ForegroundInfo{process.process_id, std::move(process.exe_name)};
}

}  // namespace quorbelin
