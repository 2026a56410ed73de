#pragma once
// Typing text into the focused application with synthetic key presses: each printable
// character typed as itself under the layout in use, a control character (Tab, a line break)
// by its key. Shift keys the user holds are lifted for the duration and put back; hook processing
// is suspended so the program never takes its own keys for the user's. A replacement (its
// Backspaces and its text) goes to the platform as one burst of events.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "engine/keyboard_hook.hpp"

namespace quorbelin {

/// One synthetic key event.
struct SyntheticKeyEvent {
  platform::KeyAction action;
  KeyCode key;
};

/// Sends the key down and then up; "Error at sending event" when either fails (a failed
/// key-down sends no key-up).
Status tap_key(KeyCode key);

/// Sends the events in order, stopping at the first that fails with "Error at sending event".
Status send_events(const std::vector<SyntheticKeyEvent>& events);

/// Asked once a replacement's burst is open: the text of the user's keys that reached the
/// application after the replacement was decided, ahead of it, which the burst erases and
/// types again after the replacement; none when they cannot be put back that way.
using TypedAhead = std::function<std::optional<std::string>()>;

/// Erases `erase_first` characters with Backspace and then types `replacement` (UTF-8) through
/// `hook`'s Shift and Caps Lock state, in one burst with processing suspended; characters
/// without a key and events that fail are skipped. With `typed_ahead`, the keys typed ahead
/// are erased first and typed again last; when they cannot be, nothing is sent and the
/// outcome is `user_input_inside`. Plain characters and Backspaces that the user types while
/// the burst is on its way, where the platform tells where they landed, are erased with what
/// came after them and typed again after the text, in their order (into `typed_on`, when
/// given, a Backspace as "\b"); any other input of the user's there (a caret key, Return, a
/// shortcut, a click, a change of window) stops the burst where it is, and the outcome is
/// `user_input_inside`.
platform::BurstOutcome type_text(const MouseKeyboardHook& hook, std::string_view replacement,
                                 std::size_t erase_first = 0, const TypedAhead& typed_ahead = {},
                                 std::string* typed_on = nullptr);

}  // namespace quorbelin
