#pragma once
// The user's keyboards held for a long burst. The server sends a keyboard's own keys on
// whatever its window and modifiers are when they come, and no grab of the server holds them
// back, so a key pressed amid a burst would land between its pieces: a shortcut, a Return or
// a caret move there acts in the middle of the text. While the sender holds the keyboard
// devices (not XTest's, through which the burst goes), their keys come to it alone and it
// keeps them; once it lets go, it plays them back on their own devices, in order, after what
// the burst typed, as if the user had typed them then.

#include <array>
#include <utility>
#include <vector>

#include "platform/x11/x11_display.hpp"

namespace quorbelin::platform::x11 {

class KeyboardHold {
 public:
  /// Takes every keyboard of the user's that no other client holds; whether it took any.
  bool take(Display* display);
  bool taken() const { return !devices_.empty(); }

  /// Keeps the event if it is a key of a keyboard taken; whether it was one.
  bool keep(Display* display, XEvent& event);

  /// Whether a key that was down when the hold began has been let go of: the applications go
  /// on seeing it down (and the server repeats it) until the hold ends and plays the release.
  bool holds_a_release() const { return release_of_key_down_before_; }

  /// Whether another client loaded a new keymap (setxkbmap) since the last call, by the
  /// events `take_events` took.
  bool take_new_keymap_news() { return std::exchange(new_keymap_, false); }
  void note_new_keymap() { new_keymap_ = true; }

  /// Lets go of the keyboards and plays their kept keys back; the kept events that were still
  /// on their way are taken first, with the connection's other events (`take_events`).
  void let_go(Display* display);

 private:
  /// Queues the kept keys' play back, and forgets them.
  void play_back(Display* display);

  struct Device {
    int id;
    XDevice* device;  // for playing keys back on it (XInput 1)
  };
  struct KeptKey {
    XDevice* device;
    unsigned keycode;
    bool press;
  };
  std::vector<Device> devices_;
  std::vector<KeptKey> kept_;
  std::array<bool, 256> down_before_{};  // by keycode, as the applications saw them
  std::array<bool, 256> pressed_since_{};
  std::array<bool, 256> let_go_since_{};  // down before the hold, let go of amid it
  std::array<XDevice*, 256> down_on_{};   // by keycode: the device it was last pressed on amid
                                          // the hold, until let go of
  bool release_of_key_down_before_ = false;
  bool new_keymap_ = false;
};

/// Takes the sender's connection's events: a keyboard mapping changed by another client (as
/// xdotool maps spare keycodes while it types) refreshes Xlib's keysym lookup, which needs it,
/// and a change of most of the keys is noted as a new keymap;
/// the keys of a held keyboard are kept; the rest (the markers' PropertyNotify) are dropped.
void take_events(Display* display, KeyboardHold& hold);

}  // namespace quorbelin::platform::x11
