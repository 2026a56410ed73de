#include "engine/synthetic_typing.hpp"

#include <unicode/utf8.h>

#include "engine/key_code_parser.hpp"

namespace quorbelin {
namespace {

constexpr unsigned kShiftLiftPauseMs = 3;

bool send(platform::KeyAction action, KeyCode key) {
  return platform::send_key_event(action, virtual_key(key));
}

platform::BurstOutcome worse(platform::BurstOutcome a, platform::BurstOutcome b) {
  return a == platform::BurstOutcome::intact ? b : a;
}

void erase_characters(std::size_t count) {
  std::vector<SyntheticKeyEvent> events;
  events.reserve(2 * count);
  for (std::size_t i = 0; i < count; ++i) {
    events.push_back({platform::KeyAction::down, KeyCode::backspace});
    events.push_back({platform::KeyAction::up, KeyCode::backspace});
  }
  (void)send_events(events);  // a refused event leaves the screen behind the buffer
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
      (void)send(platform::KeyAction::down, KeyCode::right_shift);
      shift_down = true;
    } else if (!k.needs_shift && managed && shift_down) {
      (void)send(platform::KeyAction::up, KeyCode::right_shift);
      shift_down = false;
    }
    (void)tap_key(*k.key);
  }
  return shift_down;
}

// Puts the lifted Shift keys back as the user holds them now, in a burst of its own once
// the hook has seen the text go out: a Shift the user let go of meanwhile must stay up, or
// it would stick for every key after. The program's own release of it does not count.
platform::BurstOutcome restore_shift(bool shift_left, bool shift_right, bool shift_down,
                                     const platform::BurstEndAction& at_end) {
  const platform::InitialKeyStates now = platform::read_held_key_states();
  const bool restore_right = shift_right && now.right_shift_down;
  const bool restore_left = shift_left && now.left_shift_down;
  platform::begin_key_burst();
  if (restore_right && !shift_down) (void)send(platform::KeyAction::down, KeyCode::right_shift);
  if (!restore_right && shift_down) (void)send(platform::KeyAction::up, KeyCode::right_shift);
  if (restore_left) (void)send(platform::KeyAction::down, KeyCode::left_shift);
  return platform::end_key_burst(at_end);
}

// Other programs' input held back from here until the first piece is out.
struct HeldInput {
  HeldInput() { platform::hold_other_input(); }
  ~HeldInput() { platform::release_other_input(); }
  HeldInput(const HeldInput&) = delete;
  HeldInput& operator=(const HeldInput&) = delete;
};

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

platform::BurstOutcome type_text(const MouseKeyboardHook& hook, std::string_view replacement,
                                 std::size_t erase_first, const TypedAhead& typed_ahead) {
  // Every key that reached the application before is handed on by now, so the keys typed
  // ahead are known; other programs' keys wait until the first piece is out.
  const HeldInput held;
  // Opened first, so that a key that the hook hands on from here (a keyboard's) is noticed.
  platform::begin_key_burst();
  std::string text(replacement);
  if (typed_ahead) {
    std::optional<std::string> ahead = typed_ahead();
    if (!ahead) {
      (void)platform::end_key_burst();
      return platform::BurstOutcome::user_input_inside;
    }
    erase_first += ahead->size();
    text += *ahead;
  }
  // Backspace erases whatever Shift is held: only the text lifts and restores Shift keys.
  const bool typing = !text.empty();
  const bool shift_left = typing && hook.shift_left();
  const bool shift_right = typing && hook.shift_right();
  const bool caps_lock = typing && hook.caps_lock();
  const bool was = hook.is_processing();
  if (was) hook.suspend_processing();
  // Processing resumes where the hook reaches the end of what this sends, so that a key the
  // user types right after it is taken, not lost.
  platform::BurstEndAction resume;
  if (was) resume = [hook] { hook.resume_processing(); };
  erase_characters(erase_first);
  if (shift_left) {
    platform::pause_ms(kShiftLiftPauseMs);
    (void)send(platform::KeyAction::up, KeyCode::left_shift);
  }
  if (shift_right) {
    platform::pause_ms(kShiftLiftPauseMs);
    (void)send(platform::KeyAction::up, KeyCode::right_shift);
  }
  const bool shift_down = typing && type_characters(text, caps_lock);
  platform::BurstOutcome outcome;
  if (shift_left || shift_right) {
    outcome = platform::end_key_burst();
    outcome = worse(outcome, restore_shift(shift_left, shift_right, shift_down, resume));
  } else {
    if (shift_down) (void)send(platform::KeyAction::up, KeyCode::right_shift);
    outcome = platform::end_key_burst(resume);
  }
  return outcome;
}

}  // namespace quorbelin
