#include "platform/x11/x11_key_state.hpp"

#include <array>
#include <atomic>
#include <mutex>

#include "platform/x11/x11_hook_link.hpp"
#include "platform/x11/x11_keysyms.hpp"
#include "platform/x11/x11_send_barrier.hpp"

namespace quorbelin::platform::x11 {
namespace {

constexpr std::uint16_t kLeftShift = 0xA0, kRightShift = 0xA1, kLeftCtrl = 0xA2, kRightCtrl = 0xA3;

// By keycode, in the order the hook recorded their events; never destroyed, like the hook.
struct KeyStates {
  std::array<std::atomic<bool>, 256> down{};
  std::array<std::atomic<bool>, 256> user_down{};  // the program's own events left out
  // XTest's keyboard keeps its own keys down apart from the core keyboard: a press there of
  // a key it holds is dropped, though the core keyboard may have let go of the key since.
  std::array<std::atomic<bool>, 256> xtest_down{};
  std::mutex mutex;
  std::shared_ptr<const KeycodeTable> table;
  std::atomic<std::uint32_t> layout{0};
  std::atomic<bool> caps_locked{false};
};

KeyStates& key_states() {
  static auto* states = new KeyStates;
  return *states;
}

}  // namespace

std::pair<std::shared_ptr<const KeycodeTable>, std::uint32_t> current_keycodes() {
  KeyStates& states = key_states();
  std::lock_guard lock(states.mutex);
  return {states.table, states.layout.load()};
}

KeyCode lookup_keycode(Display* display, const KeycodeTable* table, std::uint32_t layout,
                       std::uint16_t virtual_key) {
  if (table) return keycode_in_layout(*table, layout, virtual_key);
  std::uint32_t keysym = keysym_for_virtual_key(virtual_key);
  return keysym ? XKeysymToKeycode(display, keysym) : 0;
}

void note_keys_held_at_start(const char (&keys)[32]) {
  KeyStates& states = key_states();
  for (unsigned keycode = 0; keycode < 256; ++keycode) {
    if (!key_down_in(keys, keycode)) continue;
    states.down[keycode].store(true, std::memory_order_relaxed);
    states.user_down[keycode].store(true, std::memory_order_relaxed);
  }
}

bool user_holds_key(std::uint8_t keycode) {
  return key_states().user_down[keycode].load(std::memory_order_relaxed);
}

void note_user_key_let_go(std::uint8_t keycode) {
  KeyStates& states = key_states();
  states.down[keycode].store(false, std::memory_order_relaxed);
  states.user_down[keycode].store(false, std::memory_order_relaxed);
}

InitialKeyStates modifier_states(Display* display, bool users_only) {
  KeyStates& states = key_states();
  const auto& down = users_only ? states.user_down : states.down;
  auto [table, layout] = current_keycodes();
  // The user's Shift down on XTest's keyboard is another program's there, which a release
  // through XTest would take from it: not one to lift.
  auto is_down = [&](std::uint16_t virtual_key, bool xtest_counts = true) {
    KeyCode keycode = lookup_keycode(display, table.get(), layout, virtual_key);
    return keycode != 0 && down[keycode].load(std::memory_order_relaxed) &&
           (xtest_counts || !states.xtest_down[keycode].load(std::memory_order_relaxed));
  };
  InitialKeyStates held;
  held.left_shift_down = is_down(kLeftShift, !users_only);
  held.right_shift_down = is_down(kRightShift, !users_only);
  held.left_ctrl_down = is_down(kLeftCtrl);
  held.right_ctrl_down = is_down(kRightCtrl);
  return held;
}

// The hook's side.

bool key_is_down(std::uint8_t keycode) {
  KeyStates& states = key_states();
  return states.down[keycode].load(std::memory_order_relaxed) ||
         states.xtest_down[keycode].load(std::memory_order_relaxed);
}

KeyOwner note_recorded_key(const RecordedKey& key) {
  KeyStates& states = key_states();
  if (key.typed) states.down[key.keycode].store(key.down, std::memory_order_relaxed);
  if (key.source == KeySource::xtest)
    states.xtest_down[key.keycode].store(key.down, std::memory_order_relaxed);
  // Looked up only amid a burst of ours, where an own key under a held modifier matters.
  const KeyOwner owner = key_owner(key, key.down && burst_on_its_way() && command_modifier_down());
  if (owner != KeyOwner::own)
    states.user_down[key.keycode].store(key.down, std::memory_order_relaxed);
  return owner;
}

bool command_modifier_down() {
  KeyStates& states = key_states();
  const std::shared_ptr<const KeycodeTable> table = current_keycodes().first;
  if (!table) return false;
  // AltGr that a burst holds for a character's level is its own.
  for (std::uint8_t keycode : table->command_modifiers)
    if (states.user_down[keycode].load(std::memory_order_relaxed)) return true;
  return false;
}

bool forget_modifiers_up(const char (&keys)[32]) {
  KeyStates& states = key_states();
  const std::shared_ptr<const KeycodeTable> table = current_keycodes().first;
  if (!table) return true;
  bool all_up = true;
  for (std::uint8_t keycode : table->command_modifiers) {
    if (key_down_in(keys, keycode)) {
      all_up = false;
    } else {
      states.down[keycode].store(false, std::memory_order_relaxed);
      states.user_down[keycode].store(false, std::memory_order_relaxed);
    }
  }
  return all_up;
}

bool user_holds_shift() {
  KeyStates& states = key_states();
  auto [table, layout] = current_keycodes();
  if (!table) return false;
  for (std::uint16_t shift : {kLeftShift, kRightShift}) {
    std::uint8_t keycode = keycode_in_layout(*table, layout, shift);
    if (keycode != 0 && states.user_down[keycode].load(std::memory_order_relaxed)) return true;
  }
  return false;
}

std::vector<std::uint8_t> shifts_held_on_xtest() {
  KeyStates& states = key_states();
  auto [table, layout] = current_keycodes();
  std::vector<std::uint8_t> held;
  if (!table) return held;
  for (std::uint16_t shift : {kLeftShift, kRightShift}) {
    const std::uint8_t keycode = keycode_in_layout(*table, layout, shift);
    if (keycode != 0 && states.user_down[keycode].load(std::memory_order_relaxed) &&
        states.xtest_down[keycode].load(std::memory_order_relaxed))
      held.push_back(keycode);
  }
  return held;
}

void publish_keycodes(std::shared_ptr<const KeycodeTable> table) {
  KeyStates& states = key_states();
  std::lock_guard lock(states.mutex);
  states.table = std::move(table);
}

void note_active_layout(const TrackedKeyboard& keyboard) {
  key_states().layout.store(active_layout(keyboard), std::memory_order_relaxed);
  key_states().caps_locked.store(caps_locked(keyboard), std::memory_order_relaxed);
}

bool caps_lock_on() {
  return key_states().caps_locked.load(std::memory_order_relaxed);
}

}  // namespace quorbelin::platform::x11
