/*
 * Decodes one UTF-8 character at a time strictly, yielding U+FFFD and the length of the maximal
 * invalid subpart on bad input; the printable test is built on that decoder.
 */
#include "base/utf8.hpp"

namespace quorbelin {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The allowed range of the second byte rules out overlong forms and surrogates.
bool second_byte_fits(unsigned char lead, unsigned char second) {
  switch (lead) {
    case 0xE0:
      return second >= 0xA0 && second <= 0xBF;
    case 0xED:
      return second >= 0x80 && second <= 0x9F;
    case 0xF0:
      return second >= 0x90 && second <= 0xBF;
    case 0xF4:
      return second >= 0x80 && second <= 0x8F;
    default:
      return is_utf8_continuation(static_cast<char>(second));
  }
}

}  // namespace

Utf8Char read_utf8_char(std::string_view text, std::size_t pos) {
  auto lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80) return {lead, 1, true};
  // The length comes from the lead byte alone: 0xE2 gives 3, 0xF0 gives 4.
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  // Leads 0x80 to 0xC1 and above 0xF4 never start a character; each is a one-byte error.
  if (lead < 0xC2 || lead > 0xF4) return {kReplacement, 1, false};
  // Keeps the lead's payload bits: for length 3 the mask is 0x3F >> 2, which is 0x0F.
  char32_t code = lead & (0x3F >> (length - 1));
  for (std::size_t i = 1; i < length; ++i) {
    if (pos + i >= text.size()) return {kReplacement, i, false};
    auto byte = static_cast<unsigned char>(text[pos + i]);
    bool fits = i == 1 ? second_byte_fits(lead, byte) : is_utf8_continuation(text[pos + i]);
    if (!fits) return {kReplacement, i, false};
    code = (code << 6) | (byte & 0x3F);
  }
  return {code, length, true};
}

bool is_one_printable_character(std::string_view text) {
  if (text.empty()) return false;
  const Utf8Char first = read_utf8_char(text, 0);
  const bool control = first.code < 0x20 || (first.code >= 0x7F && first.code < 0xA0);
  return first.valid && first.length == text.size() && !control;
}

}  // namespace quorbelin
