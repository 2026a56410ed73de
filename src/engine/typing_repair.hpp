#pragma once
// Putting a replacement right after the user's keys landed amid it. The platform tells where
// each key or click of the user's came among the burst's own events; replaying both in that
// order rebuilds the text on the screen, and the fix erases it back to where it first parts
// from the wanted text (the replacement, then the user's characters in the order typed) and
// types the rest.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/key_code_parser.hpp"
#include "platform/input.hpp"

namespace quorbelin {

/// What one event of a replacement's burst does to the text.
struct TypedEffect {
  enum class Kind { none, character, backspace };
  Kind kind = Kind::none;
  std::string character;  ///< the character it types, as UTF-8
};

/// A replacement's burst as far as it went: its events by number, which of them are out,
/// and the user's input amid them.
struct BurstRecord {
  std::size_t erase_first = 0;       ///< characters before the replacement that it erases
  std::vector<TypedEffect> effects;  ///< by event number
  std::vector<std::pair<std::size_t, std::size_t>> rounds;  ///< events [first, end) that are out
  std::vector<platform::UserInputAmid> input;  ///< in the order the platform recorded it
};

/// What puts the screen right, or `broken` when it cannot be known: the user's input was
/// not plain typing (a character, Shift, Backspace, or a modifier such as Ctrl, which the
/// sender judges), or a Backspace erased beyond what the burst was meant to.
struct ScreenFix {
  bool broken = false;
  std::size_t erase = 0;
  std::string type;
};

/// The user's characters amid the burst, in the order typed, a Backspace as "\b".
std::string user_characters(const std::vector<platform::UserInputAmid>& input);

/// A character that typing puts on the screen: its UTF-8 text (a line break written as a
/// carriage return and line feed is one), its first code point and how it is typed.
struct TypedCharacter {
  std::string text;
  char32_t code = 0;
  CharKey key;
};

/// The characters of a text that have a key, in order.
std::vector<TypedCharacter> typed_characters(std::string_view text);

/// The characters the screen should show: `text`, then the user's typing amid the burst as if
/// typed after it (a Backspace erases the character before it).
std::vector<std::string> wanted_characters(std::string_view text,
                                           const std::vector<platform::UserInputAmid>& input);

/// The fix that turns the screen the record describes into the `wanted` characters.
ScreenFix plan_screen_fix(const BurstRecord& record, const std::vector<std::string>& wanted);

}  // namespace quorbelin
