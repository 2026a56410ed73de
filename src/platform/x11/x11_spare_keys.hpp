#pragma once
// Keys without a symbol in any layout, given a character that no key of the layout makes for
// as long as bursts type it, and a while after: an application reads the changed keymap only as
// it comes to the key's event, and reads nothing for it once the key is given back.

#include <array>
#include <chrono>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/x11/x11_display.hpp"
#include "platform/x11/x11_keyboard.hpp"

namespace quorbelin::platform::x11 {

/// The spare keys of one connection; its users hold one lock over it (the sender's).
struct SpareKeys {
  /// Keys given a character, each known by the character of its first level.
  std::vector<std::pair<KeyCode, char32_t>> given;
  /// Keys taken since the last `give_spare_keys`, to be given their characters before use.
  std::vector<std::pair<KeyCode, char32_t>> to_give;
  std::array<bool, 256> ever_given{};  ///< by keycode: a table may show what it was given
  std::chrono::steady_clock::time_point last_used;
  bool keeper_started = false;
};

/// Whether the key was ever a spare key: what a keycode table shows for it may be older than
/// its giving back.
bool was_spare(const SpareKeys& spares, KeyCode keycode);

/// The spare key that types the character, with the Shift it needs under Caps Lock (`caps`)
/// or not: one given it already, else a free one of the table; none when none is free. A key is
/// taken to be given its character again when the table does not show it there (a new keymap
/// lost it, or the hook has not read the keymap that has it yet).
std::optional<CharacterKey> spare_key_for(SpareKeys& spares, const KeycodeTable& table,
                                          char32_t character, bool caps);

/// Gives the keys taken since the last call their characters, and waits until the server has.
void give_spare_keys(SpareKeys& spares, Display* display);

/// After a burst that typed with spare keys: they are kept from now, then given back by a
/// thread of their own that takes `lock` and uses `display`, both living as long as the process.
void note_spare_keys_used(SpareKeys& spares, std::mutex& lock, Display* display);

}  // namespace quorbelin::platform::x11
