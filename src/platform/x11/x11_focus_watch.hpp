#pragma once
// A connection that asks for the focus events of every top-level window (a window manager's
// frames included), so that the server delivers one to someone at every change of window,
// whatever the applications ask for: a toolkit that takes its focus through XInput 2 (GTK 3)
// asks for no core FocusIn, and the record of delivered events would miss the change. The
// events themselves are read through the record, in order with the keys; this connection
// only asks for them, and reads its own copies to throw them away, asking for the focus
// events of each new top-level window as it is created.

#include <xcb/xcb.h>

#include <memory>

#include "base/result.hpp"
#include "platform/x11/x11_keyboard.hpp"

namespace quorbelin::platform::x11 {

struct FocusWatch {
  std::unique_ptr<xcb_connection_t, XcbDisconnect> connection;
  xcb_window_t root = 0;
};

/// Connects and asks for the focus events of the top-level windows there are.
Result<FocusWatch> open_focus_watch();

int focus_watch_fd(const FocusWatch& watch);

/// Reads what came, asking for the focus events of the top-level windows created meanwhile;
/// false when the connection broke.
bool take_focus_watch_events(FocusWatch& watch);

}  // namespace quorbelin::platform::x11
