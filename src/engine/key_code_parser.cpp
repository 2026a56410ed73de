#include "engine/key_code_parser.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <string>

namespace quorbelin {
namespace {

struct Punctuation {
  char character;
  std::uint16_t virtual_key;
};

constexpr Punctuation kUnshifted[] = {
    {'\'', 0xDE}, {',', 0xBC}, {'-', 0xBD},  {'.', 0xBE}, {'/', 0xBF}, {';', 0xBA},
    {'=', 0xBB},  {'[', 0xDB}, {'\\', 0xDC}, {']', 0xDD}, {'`', 0xC0},
};

constexpr Punctuation kShifted[] = {
    {'!', 0x31}, {'@', 0x32}, {'#', 0x33}, {'$', 0x34}, {'%', 0x35}, {'^', 0x36}, {'&', 0x37},
    {'*', 0x38}, {'(', 0x39}, {')', 0x30}, {'_', 0xBD}, {'+', 0xBB}, {':', 0xBA}, {'"', 0xDE},
    {'<', 0xBC}, {'>', 0xBE}, {'?', 0xBF}, {'{', 0xDB}, {'|', 0xDC}, {'}', 0xDD}, {'~', 0xC0},
};

// The first byte of the UTF-8 form of the full lower-case mapping; none for an empty one.
std::optional<unsigned char> first_lower_byte(char32_t c) {
  if (c < 0x80) {
    char ascii = static_cast<char>(c);
    if (ascii >= 'A' && ascii <= 'Z') ascii = static_cast<char>(ascii - 'A' + 'a');
    return static_cast<unsigned char>(ascii);
  }
  icu::UnicodeString text(static_cast<UChar32>(c));
  text.toLower(icu::Locale::getRoot());
  std::string utf8;
  text.toUTF8String(utf8);
  if (utf8.empty()) return std::nullopt;
  return static_cast<unsigned char>(utf8[0]);
}

std::optional<CharKey> from_map(char32_t c, unsigned char l) {
  if (l == ' ') return CharKey{KeyCode::space, true, false};
  if (l >= 'a' && l <= 'z') {
    return CharKey{letter_key(static_cast<char>(l - 'a' + 'A')), false, c != l};
  }
  for (const Punctuation& p : kUnshifted) {
    if (p.character == static_cast<char>(l)) return CharKey{key_code(p.virtual_key), true, false};
  }
  for (const Punctuation& p : kShifted) {
    if (p.character == static_cast<char>(l)) return CharKey{key_code(p.virtual_key), true, true};
  }
  return std::nullopt;
}

}  // namespace

CharKey key_for_char(char32_t character) {
  std::optional<unsigned char> l = first_lower_byte(character);
  if (!l) return {};
  if (std::optional<CharKey> mapped = from_map(character, *l)) return *mapped;
  // Digits and control characters tap the key whose code equals the character's code.
  if (character < 0x80) return CharKey{key_code(*l), false, false};
  return {};
}

}  // namespace quorbelin
