#pragma once
// A burst's keys as its caller queued them. Each event is kept as asked for (a character, or a
// key's action) and turned into key strokes under the keymap, layout and Caps Lock that the
// hook follows: a character by the key and level that make it there, or on a spare key
// (x11_spare_keys.hpp), a release put before the press of a key that is still down. When the
// keyboard changes amid the burst, the events not sent yet are queued again under the new one.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/input.hpp"
#include "platform/key_pieces.hpp"
#include "platform/x11/x11_display.hpp"
#include "platform/x11/x11_keyboard.hpp"
#include "platform/x11/x11_spare_keys.hpp"

namespace quorbelin::platform::x11 {

// One event of a burst as its caller queued it, so that it can be queued again under another
// keymap: a character, or else a key's action.
struct QueuedEvent {
  std::size_t number = 0;
  char32_t character = 0;  // 0 for a key's action
  KeyAction action = KeyAction::down;
  std::uint16_t virtual_key = 0;
  unsigned long delay_ms = 0;  // held back that long after the event before it
  std::size_t key_at = 0;      // where the stroke of its key (its press for a character) is
};

struct BurstQueue {
  Display* display = nullptr;  // the sender's, for a keycode before the hook read a keymap
  SpareKeys* spares = nullptr;
  std::vector<KeyStroke> strokes;
  std::size_t unsent = 0;           // the first of the strokes not sent yet
  std::vector<QueuedEvent> queued;  // in their order, but for those a repair replaced unsent
  std::size_t events = 0;  // the events queued so far; each stroke carries its event's number
  unsigned long next_delay_ms = 0;
  std::array<KeyCode, 256> keycodes{};  // by virtual-key code, looked up once a burst
  std::array<bool, 256> looked_up{};
  std::array<std::int8_t, 256> pressed{};     // by keycode: 1 down, -1 up, 0 as the hook saw
  std::shared_ptr<const KeycodeTable> table;  // the hook's keymap at the burst's begin
  std::uint32_t layout = 0;
  bool caps_locked = false;
  std::array<bool, 256> level_held{};             // by keycode: pressed for a character's level
  std::vector<std::uint8_t> xtest_shifts_before;  // another program's, as the burst began
};

/// Empties the queue for a new burst, under the keyboard the hook follows now.
void start_queue(BurstQueue& queue, Display* display, SpareKeys& spares);

/// Queues the caller's next event; false when no key types it.
bool queue_next(BurstQueue& queue, QueuedEvent event);

/// Ends what was queued so far: the level keys let go of, the spare keys given their characters.
void finish_queue(BurstQueue& queue);

/// Forgets the events not sent yet whose strokes end before `replaced_end`: strokes queued
/// after them replace them.
void forget_replaced(BurstQueue& queue, std::size_t replaced_end);

/// Whether the hook follows another keymap, layout or Caps Lock than the queue types by.
bool keyboard_changed(const BurstQueue& queue);

/// Follows a keymap, layout or Caps Lock that the hook has seen change since the queue looked
/// them up: the events not sent yet are queued again as they type now, with the keys the events
/// sent hold pressed again first, and follow from `next`. The pieces sent leave none of the
/// burst's keys down, which the hook has seen. Whether the events were queued again.
bool follow_keyboard_change(BurstQueue& queue, std::size_t& next);

}  // namespace quorbelin::platform::x11
