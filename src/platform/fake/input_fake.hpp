#pragma once
// Control of the in-memory input backend: tests push the user's events, read back the
// synthetic events the program sent (with the pauses and burst bounds between them), set the
// keyboard state and the foreground process, refuse sends, and stop the hook.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "platform/input.hpp"

namespace quorbelin::platform::fake {

/// One synthetic key event the program sent and the platform inserted, or a character typed as
/// itself (`character` set, `virtual_key` 0).
struct SentKeyEvent {
  KeyAction action;
  std::uint16_t virtual_key;
  char32_t character = 0;
  friend bool operator==(const SentKeyEvent&, const SentKeyEvent&) = default;
};

/// The event of a character typed as itself.
inline SentKeyEvent typed_character(char32_t character) {
  return {KeyAction::down, 0, character};
}

/// Writes the event as «down 0x41» or «type U+E9», for test messages.
inline std::ostream& operator<<(std::ostream& out, const SentKeyEvent& event) {
  if (event.character != 0)
    return out << "type U+" << std::hex << static_cast<std::uint32_t>(event.character) << std::dec;
  return out << (event.action == KeyAction::down ? "down 0x" : "up 0x") << std::hex
             << event.virtual_key << std::dec;
}

/// A `pause_ms` call.
struct Pause {
  unsigned milliseconds;
  friend bool operator==(const Pause&, const Pause&) = default;
};

/// A `begin_key_burst` call.
struct BurstBegin {
  friend bool operator==(const BurstBegin&, const BurstBegin&) = default;
};

/// An `end_key_burst` call.
struct BurstEnd {
  friend bool operator==(const BurstEnd&, const BurstEnd&) = default;
};

/// One entry of what the program did to the input system, in order.
using OutputStep = std::variant<SentKeyEvent, Pause, BurstBegin, BurstEnd>;

/// Decides whether a synthetic event is inserted (true) or refused (false). Runs on the
/// sending thread before the event is inserted, so it may also push user events that the
/// hook then sees ahead of the synthetic one.
using SendFilter = std::function<bool(const SentKeyEvent&)>;

/// Queues one event of the user for the running (or the next) `run_input_hook`.
void push_input_event(InputEvent event);

/// Queues a key press: a key-down with its text, then the key-up.
void push_key_tap(std::uint16_t virtual_key, std::string text);

/// Waits until every queued event has been handled; false on timeout.
bool wait_input_idle(std::chrono::milliseconds timeout = std::chrono::seconds(10));

/// Waits until a `run_input_hook` is taking events; false on timeout.
bool wait_input_hook_running(std::chrono::milliseconds timeout = std::chrono::seconds(10));

/// Makes every running `run_input_hook` return (with success) once its queue is empty, and
/// waits for that.
void stop_input_hook();

/// How many times `run_input_hook` has been entered since the last `reset_input`.
std::size_t input_hook_runs();

/// The synthetic key events inserted so far, in order.
std::vector<SentKeyEvent> sent_key_events();

/// The synthetic key events, pauses and burst bounds so far, in order.
std::vector<OutputStep> output_steps();

/// Forgets the recorded key events, pauses and burst bounds.
void clear_output();

/// Sets what `read_initial_key_states` reports.
void set_initial_key_states(const InitialKeyStates& states);

/// Installs the filter for synthetic events; an empty one inserts every event.
void set_send_filter(SendFilter filter);

/// Makes the next `run_input_hook` calls fail with this reason (empty: succeed).
void set_hook_install_failure(std::string reason);

/// Stops the hook and puts every control back to its default.
void reset_input();

}  // namespace quorbelin::platform::fake
