#pragma once
// The one way out of the process when a connection to the X server is lost.

#include <xcb/xcb.h>

namespace quorbelin::platform::x11 {

/// Ends the process at once with exit code 1; a thread that comes here while another one is
/// ending it waits for that end.
[[noreturn]] void end_for_lost_display();

/// Ends the process as `end_for_lost_display` when the xcb connection has broken.
void end_if_connection_lost(xcb_connection_t* connection);

}  // namespace quorbelin::platform::x11
