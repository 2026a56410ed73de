#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorbelin {

/// Appends the UTF-8 form of one Unicode scalar value.
inline void append_utf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

/// Whether `byte` continues a UTF-8 sequence rather than starting a character.
constexpr bool is_utf8_continuation(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

/// The characters of UTF-8 text as an application shows them and erases them, one for each
/// Backspace: one per Unicode scalar value (a combining mark is one of its own, as most
/// toolkits erase it). Counted by the bytes that start a character.
constexpr std::size_t utf8_length(std::string_view text) {
  std::size_t characters = 0;
  for (char byte : text) characters += is_utf8_continuation(byte) ? 0 : 1;
  return characters;
}

/// Where the last `characters` characters of UTF-8 text begin (0 when it holds no more).
constexpr std::size_t utf8_start_of_last(std::string_view text, std::size_t characters) {
  std::size_t pos = text.size();
  for (; characters > 0 && pos > 0; --characters) {
    --pos;
    while (pos > 0 && is_utf8_continuation(text[pos])) --pos;
  }
  return pos;
}

/// One character read from UTF-8 bytes; an invalid sequence reads as U+FFFD.
struct Utf8Char {
  char32_t code = 0;
  /// Bytes the character (or the invalid sequence) takes; at least 1.
  std::size_t length = 1;
  bool valid = true;
};

/// Reads the character that starts at `pos` (maximal invalid subparts count as one).
Utf8Char read_utf8_char(std::string_view text, std::size_t pos);

/// Whether UTF-8 text is one character that a key types onto the screen as it stands: one
/// well-formed scalar value that is not a control character (C0, DEL or C1).
bool is_one_printable_character(std::string_view text);

/// The first character boundary of UTF-8 text at or after `pos` (its length at the end).
constexpr std::size_t utf8_boundary_from(std::string_view text, std::size_t pos) {
  while (pos < text.size() && is_utf8_continuation(text[pos])) ++pos;
  return pos;
}

}  // namespace quorbelin
