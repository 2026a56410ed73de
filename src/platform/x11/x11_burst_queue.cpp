#include "platform/x11/x11_burst_queue.hpp"

#include <algorithm>
#include <optional>
#include <tuple>

#include "platform/x11/x11_key_state.hpp"
#include "platform/x11/x11_send_barrier.hpp"

namespace quorbelin::platform::x11 {
namespace {

KeyCode keycode_for(BurstQueue& queue, std::uint16_t virtual_key) {
  if (virtual_key > 0xff) return 0;
  std::size_t slot = virtual_key;
  if (!queue.looked_up[slot]) {
    queue.keycodes[slot] =
        lookup_keycode(queue.display, queue.table.get(), queue.layout, virtual_key);
    queue.looked_up[slot] = true;
  }
  return queue.keycodes[slot];
}

bool is_down(const BurstQueue& queue, KeyCode keycode) {
  std::int8_t own = queue.pressed[keycode];
  return own != 0 ? own > 0 : key_is_down(keycode);
}

// Queues a key event as part of the burst's event numbered `origin`.
void queue_key(BurstQueue& queue, KeyCode keycode, bool press, std::size_t origin) {
  queue.strokes.push_back({keycode, press, queue.next_delay_ms, origin});
  queue.next_delay_ms = 0;
  queue.pressed[keycode] = press ? 1 : -1;
}

// The key and level that type the character under the burst's layout and Caps Lock, else a
// spare key's level. A key that was a spare is taken from the table only as the sender gives
// it now: the table may be older than the key's giving back.
std::optional<CharacterKey> character_key(BurstQueue& queue, const LayoutCharacters* characters,
                                          char32_t character) {
  if (characters) {
    const auto& keys = queue.caps_locked ? characters->caps_locked : characters->unlocked;
    const auto at = keys.find(character);
    if (at != keys.end() && !was_spare(*queue.spares, at->second.keycode)) return at->second;
  }
  return spare_key_for(*queue.spares, *queue.table, character, queue.caps_locked);
}

// Presses or lets go of a key that selects a level, as the character numbered `origin` needs it.
void hold_level_key(BurstQueue& queue, std::uint8_t keycode, bool held, std::size_t origin) {
  if (keycode == 0 || (queue.pressed[keycode] == 1) == held) return;
  if (held && is_down(queue, keycode)) queue_key(queue, keycode, false, origin);
  queue_key(queue, keycode, held, origin);
  queue.level_held[keycode] = held;
}

// Lets go of the level keys that characters left down, as part of the event numbered `origin`.
void let_go_of_level_keys(BurstQueue& queue, std::size_t origin) {
  if (!queue.table) return;
  const LayoutCharacters* characters = layout_characters(*queue.table, queue.layout);
  if (!characters) return;
  for (std::uint8_t keycode : {characters->level3_key, characters->shift_key}) {
    if (keycode == 0 || !queue.level_held[keycode]) continue;
    queue_key(queue, keycode, false, origin);
    queue.level_held[keycode] = false;
  }
}

// Queues the strokes that type the character under the burst's keymap as the event numbered
// `origin`; where its key's press is, or none when no key types it.
std::optional<std::size_t> queue_character_strokes(BurstQueue& queue, char32_t character,
                                                   std::size_t origin) {
  const LayoutCharacters* characters = layout_characters(*queue.table, queue.layout);
  const std::optional<CharacterKey> key = character_key(queue, characters, character);
  if (!key) return std::nullopt;
  if (characters) {
    hold_level_key(queue, characters->shift_key, key->shift, origin);
    hold_level_key(queue, characters->level3_key, key->level3, origin);
  }
  if (is_down(queue, key->keycode)) queue_key(queue, key->keycode, false, origin);
  const std::size_t press_at = queue.strokes.size();
  queue_key(queue, key->keycode, true, origin);
  queue_key(queue, key->keycode, false, origin);
  return press_at;
}

// Whether the key is a Shift that another program held on XTest's keyboard as the burst began.
// That keyboard is the burst's too: a release of the key through it would take it from that
// program, whose own release the server then drops, and the Shift put back after the text
// would stay down. The burst does not lift it, and waits for it to be let go of instead.
bool shift_of_another_program(const BurstQueue& queue, KeyCode keycode) {
  return std::find(queue.xtest_shifts_before.begin(), queue.xtest_shifts_before.end(), keycode) !=
         queue.xtest_shifts_before.end();
}

// Queues the strokes of a key's action under the burst's keymap as the event numbered
// `origin`; where the key's stroke is, or none when no key sends the code or the key is not
// the burst's to let go of.
std::optional<std::size_t> queue_key_strokes(BurstQueue& queue, KeyAction action,
                                             std::uint16_t virtual_key, std::size_t origin) {
  KeyCode keycode = keycode_for(queue, virtual_key);
  if (keycode == 0) return std::nullopt;
  if (action == KeyAction::up && shift_of_another_program(queue, keycode)) return std::nullopt;
  // A key such as Return typed with a character's Shift may be another command.
  let_go_of_level_keys(queue, origin);
  // The server ignores a press of a key that is down already (on XTest's device, which
  // another injector such as xdotool shares), so such a key is released first: the press
  // must produce its character, as a repeated key-down does.
  const bool press = action == KeyAction::down;
  if (press && is_down(queue, keycode)) queue_key(queue, keycode, false, origin);
  queue_key(queue, keycode, press, origin);
  return queue.strokes.size() - 1;
}

// Queues the event's strokes after its pause, and keeps it as queued; false when no key types
// it.
bool queue_strokes(BurstQueue& queue, QueuedEvent event) {
  queue.next_delay_ms = event.delay_ms;
  const std::optional<std::size_t> key_at =
      event.character != 0
          ? queue_character_strokes(queue, event.character, event.number)
          : queue_key_strokes(queue, event.action, event.virtual_key, event.number);
  if (!key_at) return false;
  event.key_at = *key_at;
  queue.queued.push_back(event);
  return true;
}

// The keys that the caller's events sent so far hold down: the cut let go of them before the
// next piece, which pressed them again.
std::vector<std::uint16_t> keys_held_by_events_sent(const BurstQueue& queue) {
  std::vector<std::uint16_t> held;
  for (const QueuedEvent& event : queue.queued) {
    if (event.key_at >= queue.unsent) break;
    if (event.character != 0) continue;
    std::erase(held, event.virtual_key);
    if (event.action == KeyAction::down) held.push_back(event.virtual_key);
  }
  return held;
}

// Types by the keyboard the hook follows now, with nothing looked up or pressed under another.
void use_current_keyboard(BurstQueue& queue) {
  std::tie(queue.table, queue.layout) = current_keycodes();
  queue.caps_locked = caps_lock_on();
  queue.looked_up.fill(false);
  queue.pressed.fill(0);
  queue.level_held.fill(false);
}

}  // namespace

void start_queue(BurstQueue& queue, Display* display, SpareKeys& spares) {
  queue.display = display;
  queue.spares = &spares;
  queue.strokes.clear();
  queue.unsent = 0;
  queue.queued.clear();
  queue.events = 0;
  queue.next_delay_ms = 0;
  use_current_keyboard(queue);
  queue.xtest_shifts_before = shifts_held_on_xtest();
}

bool queue_next(BurstQueue& queue, QueuedEvent event) {
  event.number = queue.events;
  event.delay_ms = queue.next_delay_ms;
  if (!queue_strokes(queue, event)) return false;
  ++queue.events;
  return true;
}

void finish_queue(BurstQueue& queue) {
  if (queue.events > 0) let_go_of_level_keys(queue, queue.events - 1);
  give_spare_keys(*queue.spares, queue.display);
}

bool keyboard_changed(const BurstQueue& queue) {
  const auto [table, layout] = current_keycodes();
  return table != queue.table || layout != queue.layout || caps_lock_on() != queue.caps_locked;
}

bool follow_keyboard_change(BurstQueue& queue, std::size_t& next) {
  if (!keyboard_changed(queue)) return false;
  const auto first_unsent =
      std::find_if(queue.queued.begin(), queue.queued.end(),
                   [&](const QueuedEvent& event) { return event.key_at >= queue.unsent; });
  if (first_unsent == queue.queued.end()) return false;
  const std::vector<QueuedEvent> unsent(first_unsent, queue.queued.end());
  const std::vector<std::uint16_t> held = keys_held_by_events_sent(queue);
  queue.queued.erase(first_unsent, queue.queued.end());
  use_current_keyboard(queue);
  next = queue.strokes.size();
  for (std::uint16_t virtual_key : held)
    (void)queue_key_strokes(queue, KeyAction::down, virtual_key, unsent.front().number);
  for (const QueuedEvent& event : unsent) (void)queue_strokes(queue, event);
  finish_queue(queue);
  return true;
}

void forget_replaced(BurstQueue& queue, std::size_t replaced_end) {
  std::erase_if(queue.queued, [&](const QueuedEvent& event) {
    return event.key_at >= queue.unsent && event.key_at < replaced_end;
  });
}

}  // namespace quorbelin::platform::x11
