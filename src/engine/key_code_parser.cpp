#include "engine/key_code_parser.hpp"

namespace quorbelin {

CharKey key_for_char(char32_t character) {
  if (character == U'\n' || character == U'\r') return {KeyCode::return_key};
  // Other control characters tap the key whose code equals the character's (Tab, Backspace,
  // Escape); Delete and the C1 controls type nothing.
  if (character < 0x20) return {key_code(static_cast<std::uint16_t>(character))};
  if (character == 0x7F || (character >= 0x80 && character < 0xA0)) return {};
  if (character > 0x10FFFF || (character >= 0xD800 && character <= 0xDFFF)) return {};
  return {std::nullopt, true};
}

}  // namespace quorbelin
