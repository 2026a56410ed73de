#pragma once
// How synthetic typing types one character: a printable character is typed as itself under
// the layout in use (the platform finds its key and level); a control character taps a key.

#include <optional>

#include "engine/keyboard_hook.hpp"

namespace quorbelin {

/// How to type one character.
struct CharKey {
  std::optional<KeyCode> key;  ///< the key a control character taps (Tab, Return, Backspace)
  bool as_itself = false;      ///< a printable character, typed as itself
  friend bool operator==(const CharKey&, const CharKey&) = default;
};

/// How to type `character` (a Unicode scalar value); neither a key nor `as_itself` when it is
/// skipped. A line ends with Return, whether written as a line feed or a carriage return.
CharKey key_for_char(char32_t character);

}  // namespace quorbelin
