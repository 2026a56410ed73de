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

/// Whether UTF-8 text is one character that a key types onto the screen as it stands: one
/// well-formed scalar value that is not a control character (C0, DEL or C1).
constexpr bool is_one_printable_character(std::string_view text) {
  if (text.empty()) return false;
  const auto lead = static_cast<unsigned char>(text[0]);
  const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  if (lead >= 0xF8 || (lead >= 0x80 && lead < 0xC2) || text.size() != length) return false;
  char32_t code = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if (!is_utf8_continuation(text[i])) return false;
    code = (code << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
  }
  const bool shortest = length < 3 || code >= (length == 3 ? 0x800u : 0x10000u);
  const bool control = code < 0x20 || (code >= 0x7F && code < 0xA0);
  return shortest && !control && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
}

/// The first character boundary of UTF-8 text at or after `pos` (its length at the end).
constexpr std::size_t utf8_boundary_from(std::string_view text, std::size_t pos) {
  while (pos < text.size() && is_utf8_continuation(text[pos])) ++pos;
  return pos;
}

}  // namespace quorbelin
