#pragma once
// The character-to-key map of synthetic typing: the US English keyboard layout, looked up
// by the first byte of the character's lower-case form.

#include <optional>

#include "engine/keyboard_hook.hpp"

namespace quorbelin {

/// How to type one character.
struct CharKey {
  std::optional<KeyCode> key;  ///< the key to tap; none when the character is skipped
  bool caps_neutral = false;  ///< Caps Lock does not change what the key gives (space, punctuation)
  bool needs_shift = false;   ///< the key must be tapped with Shift held
  friend bool operator==(const CharKey&, const CharKey&) = default;
};

/// The key that types `character` (a Unicode scalar value) on a US keyboard.
CharKey key_for_char(char32_t character);

}  // namespace quorbelin
