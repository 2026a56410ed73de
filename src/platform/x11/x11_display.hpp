#pragma once
// Xlib connections owned like any other handle, and the one place of the program's sources
// that includes Xlib and its extensions (the toolkit's own FL/x.H, which ui/app_gui.cpp
// reads, aside): Xlib defines `Status` as a macro, which would hide the program's own type
// and which the extensions' declarations use, so every one of them is read here, before the
// macro is dropped.

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <X11/extensions/XI2proto.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XIproto.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrender.h>
#include <X11/extensions/record.h>
#include <X11/keysym.h>
#undef Status

#include <memory>

namespace quorbelin::platform::x11 {

struct XCloseDisplayDeleter {
  void operator()(Display* display) const { XCloseDisplay(display); }
};

/// An Xlib connection closed when it goes out of scope.
using DisplayPtr = std::unique_ptr<Display, XCloseDisplayDeleter>;

/// Opens the display of $DISPLAY; empty when that fails.
inline DisplayPtr open_display() {
  return DisplayPtr(XOpenDisplay(nullptr));
}

/// Whether a keymap of 32 bytes, as XQueryKeymap and XInput's key state give it, has the key down.
inline bool key_down_in(const char (&keys)[32], unsigned keycode) {
  return (keys[keycode / 8] & (1 << (keycode % 8))) != 0;
}

/// Who asks the window manager to activate a window: a pager's request is obeyed at once, an
/// application's may be turned down.
enum class ActivationSource : long { application = 1, pager = 2 };

/// Asks the window manager to activate the window (_NET_ACTIVE_WINDOW), and flushes.
inline void request_activation(Display* display, Window window, ActivationSource source) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(source);
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, DefaultRootWindow(display), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(display);
}

}  // namespace quorbelin::platform::x11
