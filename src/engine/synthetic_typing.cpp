#include "engine/synthetic_typing.hpp"

#include <unicode/utf8.h>

#include "engine/key_code_parser.hpp"

namespace quorbelin {
namespace {

constexpr unsigned kShiftLiftPauseMs = 3;

bool send(platform::KeyAction action, KeyCode key) {
  return platform::send_key_event(action, virtual_key(key));
}

// A Shift change; the yield lets the target application see it before the next key.
void send_shift(platform::KeyAction action, KeyCode shift) {
  (void)send(action, shift);
  platform::yield_now();
}

// Types the characters with the right Shift key as each needs it; returns whether this
// routine left the right Shift key down.
bool type_characters(std::string_view text, bool caps_lock) {
  bool shift_down = false;
  std::int32_t offset = 0;
  const auto length = static_cast<std::int32_t>(text.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  while (offset < length) {
    UChar32 c;
    U8_NEXT(bytes, offset, length, c);
    if (c < 0) continue;  // an invalid sequence has no key
    CharKey k = key_for_char(static_cast<char32_t>(c));
    if (!k.key) continue;
    // Under Caps Lock only the caps-neutral keys get their Shift managed.
    bool managed = !(caps_lock && !k.caps_neutral);
    if (k.needs_shift && managed && !shift_down) {
      send_shift(platform::KeyAction::down, KeyCode::right_shift);
      shift_down = true;
    } else if (!k.needs_shift && managed && shift_down) {
      send_shift(platform::KeyAction::up, KeyCode::right_shift);
      shift_down = false;
    }
    (void)tap_key(*k.key);
  }
  return shift_down;
}

}  // namespace

Status tap_key(KeyCode key) {
  return send_events({{platform::KeyAction::down, key}, {platform::KeyAction::up, key}});
}

Status send_events(const std::vector<SyntheticKeyEvent>& events) {
  for (const SyntheticKeyEvent& event : events) {
    if (!send(event.action, event.key)) return fail("Error at sending event");
  }
  return {};
}

void type_text(const MouseKeyboardHook& hook, std::string_view text) {
  const bool shift_left = hook.shift_left();
  const bool shift_right = hook.shift_right();
  const bool caps_lock = hook.caps_lock();
  const bool was = hook.is_processing();
  if (was) hook.suspend_processing();
  if (shift_left) {
    platform::pause_ms(kShiftLiftPauseMs);
    send_shift(platform::KeyAction::up, KeyCode::left_shift);
  }
  if (shift_right) {
    platform::pause_ms(kShiftLiftPauseMs);
    send_shift(platform::KeyAction::up, KeyCode::right_shift);
  }
  bool shift_down = type_characters(text, caps_lock);
  // Put the Shift keys back as the user holds them now: a Shift the user let go of while
  // the text was typed must stay up, or it would stick for every key after. (An injector
  // sharing our synthetic keyboard loses that release altogether, since its key was up.)
  const platform::InitialKeyStates now = platform::read_initial_key_states();
  const bool restore_right = shift_right && now.right_shift_down;
  const bool restore_left = shift_left && now.shift_down && !now.right_shift_down;
  if (restore_right && !shift_down) send_shift(platform::KeyAction::down, KeyCode::right_shift);
  if (!restore_right && shift_down) send_shift(platform::KeyAction::up, KeyCode::right_shift);
  if (restore_left) send_shift(platform::KeyAction::down, KeyCode::left_shift);
  if (was) hook.resume_processing();
}

}  // namespace quorbelin
