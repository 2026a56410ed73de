#include "engine/synthetic_typing.hpp"

#include <unicode/uchar.h>

#include <chrono>
#include <functional>

#include "base/utf8.hpp"
#include "engine/key_code_parser.hpp"
#include "engine/typing_repair.hpp"

namespace quorbelin {
namespace {

constexpr unsigned kShiftLiftPauseMs = 3;

// How often a replacement is put right after the user's keys landed amid it; a user who
// types on faster than a piece goes out ends it sooner, with the typing state reset.
constexpr int kMaxRepairs = 64;

// More of the user's keys than a typist presses between two asks (a few, and one every 10 ms
// of a wait on a busy machine) means the burst's own events were not told apart from the
// user's: nothing is put right from such a record.
constexpr std::size_t kUserKeysAmidAPiece = 4;
constexpr auto kFastestTypist = std::chrono::milliseconds(10);

bool send(platform::KeyAction action, KeyCode key) {
  return platform::send_key_event(action, virtual_key(key));
}

platform::BurstOutcome worse(platform::BurstOutcome a, platform::BurstOutcome b) {
  return a == platform::BurstOutcome::intact ? b : a;
}

// The events of a replacement's burst as queued, with what each does to the text.
struct RecordedBurst {
  BurstRecord record;

  bool send(platform::KeyAction action, KeyCode key, TypedEffect effect = {}) {
    if (!quorbelin::send(action, key)) return false;
    record.effects.push_back(effect);
    return true;
  }
  // A failed key-down sends no key-up, as `tap_key`.
  void tap(KeyCode key, TypedEffect effect) {
    if (send(platform::KeyAction::down, key, effect)) (void)send(platform::KeyAction::up, key);
  }
  void type(char32_t character, TypedEffect effect) {
    if (platform::send_character(character)) record.effects.push_back(std::move(effect));
  }
  void erase(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
      tap(KeyCode::backspace, {TypedEffect::Kind::backspace, {}});
  }
};

// Types the characters: printable ones as themselves, under Caps Lock the letters in capitals
// as Caps Lock makes them; a control character taps its key (a line break Return).
void type_characters(RecordedBurst& burst, std::string_view text, bool caps_lock) {
  for (const TypedCharacter& typed : typed_characters(text)) {
    const TypedEffect effect{TypedEffect::Kind::character, typed.text};
    if (typed.key.key) {
      burst.tap(*typed.key.key, effect);
      continue;
    }
    const auto upper = static_cast<char32_t>(u_toupper(static_cast<UChar32>(typed.code)));
    burst.type(caps_lock ? upper : typed.code, effect);
  }
}

// Puts the lifted Shift keys back as the user holds them now, in a burst of its own once
// the hook has seen the text go out: a Shift the user let go of meanwhile must stay up, or
// it would stick for every key after. The program's own release of it does not count.
platform::BurstOutcome restore_shift(bool shift_left, bool shift_right,
                                     const platform::BurstEndAction& at_end) {
  const platform::InitialKeyStates now = platform::read_held_key_states();
  platform::begin_key_burst();
  if (shift_right && now.right_shift_down)
    (void)send(platform::KeyAction::down, KeyCode::right_shift);
  if (shift_left && now.left_shift_down) (void)send(platform::KeyAction::down, KeyCode::left_shift);
  return platform::end_key_burst(at_end);
}

// Puts a replacement right each time the platform tells of the user's keys amid it: the
// user's characters go after the text, in their order (a Backspace erases as typed there),
// and typing goes on from where the screen first parts from that. Input whose effect cannot
// be put right (a caret key, Return, a shortcut, the burst's keys under a modifier of the
// user's, a click, another window) stops the burst.
struct Repairer {
  RecordedBurst& burst;
  std::string wanted;
  bool caps_lock;
  bool lifted_left = false, lifted_right = false;
  bool stopped = false;
  int asks = 0;
  int repairs = 0;
  std::chrono::steady_clock::time_point last_ask = std::chrono::steady_clock::now();

  // Whether more keys came since the last ask than a typist presses meanwhile.
  bool too_many(std::size_t keys) {
    const auto now = std::chrono::steady_clock::now();
    const auto typed = static_cast<std::size_t>((now - last_ask) / kFastestTypist);
    last_ask = now;
    return keys > kUserKeysAmidAPiece + typed;
  }

  platform::RepairAnswer stop() {
    stopped = true;
    return platform::RepairAnswer::stop;
  }

  platform::RepairAnswer operator()(const std::vector<platform::UserInputAmid>& input,
                                    std::size_t events_sent) {
    ++asks;
    BurstRecord& record = burst.record;
    record.rounds.back().second = events_sent;
    record.input.insert(record.input.end(), input.begin(), input.end());
    if (stopped) return platform::RepairAnswer::stop;
    if (too_many(input.size())) return stop();
    ScreenFix fix = plan_screen_fix(record, wanted_characters(wanted, record.input));
    if (fix.broken || ++repairs > kMaxRepairs) return stop();
    record.rounds.push_back({record.effects.size(), record.effects.size()});
    burst.erase(fix.erase);
    // A Shift the user holds now would turn what is typed again into capitals.
    const platform::InitialKeyStates held = platform::read_held_key_states();
    if (held.left_shift_down && !fix.type.empty()) {
      (void)burst.send(platform::KeyAction::up, KeyCode::left_shift);
      lifted_left = true;
    }
    if (held.right_shift_down && !fix.type.empty()) {
      (void)burst.send(platform::KeyAction::up, KeyCode::right_shift);
      lifted_right = true;
    }
    type_characters(burst, fix.type, caps_lock);
    return platform::RepairAnswer::replaced;
  }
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
                                 std::size_t erase_first, const TypedAhead& typed_ahead,
                                 std::string* typed_on) {
  // Opened first, so that a key that the hook hands on from here is noticed: it lands amid the
  // burst, which tells it, or ahead of it, where the caller finds it.
  platform::begin_key_burst();
  std::string text(replacement);
  if (typed_ahead) {
    std::optional<std::string> ahead = typed_ahead();
    if (!ahead) {
      (void)platform::end_key_burst();
      return platform::BurstOutcome::user_input_inside;
    }
    erase_first += utf8_length(*ahead);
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
  RecordedBurst burst;
  burst.record.erase_first = erase_first;
  burst.record.rounds.push_back({0, 0});
  burst.erase(erase_first);
  if (shift_left) {
    platform::pause_ms(kShiftLiftPauseMs);
    (void)burst.send(platform::KeyAction::up, KeyCode::left_shift);
  }
  if (shift_right) {
    platform::pause_ms(kShiftLiftPauseMs);
    (void)burst.send(platform::KeyAction::up, KeyCode::right_shift);
  }
  Repairer repair{burst, text, caps_lock};
  type_characters(burst, text, caps_lock);
  const bool restores = shift_left || shift_right;
  platform::BurstOutcome outcome =
      platform::end_key_burst(restores ? platform::BurstEndAction{} : resume, std::ref(repair));
  // The user's keys amid the burst are on the screen after it now, unless it stopped: then
  // the text around the caret is no longer known.
  if (repair.asks > 0) {
    outcome =
        repair.stopped ? platform::BurstOutcome::user_input_inside : platform::BurstOutcome::intact;
  }
  if (typed_on && !repair.stopped) *typed_on = user_characters(burst.record.input);
  if (restores || repair.lifted_left || repair.lifted_right) {
    outcome = worse(
        outcome, restore_shift(shift_left || repair.lifted_left, shift_right || repair.lifted_right,
                               restores ? resume : platform::BurstEndAction{}));
  }
  return outcome;
}

}  // namespace quorbelin
