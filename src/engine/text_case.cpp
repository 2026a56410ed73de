/*
 * UTF-8 validation and lossy decoding walk the text one character at a time with read_utf8_char.
 * Case mapping takes a byte-wise shortcut for pure ASCII and otherwise round-trips through an ICU
 * UnicodeString under the root locale.
 */
#include "engine/text_case.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "base/utf8.hpp"

namespace quorbelin {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_ascii(std::string_view text) {
  for (unsigned char byte : text)
    if (byte >= 0x80) return false;
  return true;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    auto c = read_utf8_char(text, pos);
    if (!c.valid) return false;
    pos += c.length;
  }
  return true;
}

std::string decode_utf8_lossy(std::string_view bytes) {
  // Pure ASCII is already valid UTF-8, so it is returned without the per-character walk.
  if (is_ascii(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    auto c = read_utf8_char(bytes, pos);
    if (c.valid)
      out.append(bytes.substr(pos, c.length));
    else
      append_utf8(out, kReplacement);
    // An invalid read still advances by its length, and each such unit becomes exactly one U+FFFD.
    pos += c.length;
  }
  return out;
}

namespace {

enum class Mapping { lower, upper };

std::string map_case(std::string_view text, Mapping mapping) {
  // Only A–Z or a–z move, by their distance from `from`. For example, lowering 'Q' gives 'Q' - 'A'
  // = 16, and 'a' + 16 = 'q'; digits and punctuation fall outside the range and stay.
  if (is_ascii(text)) {
    std::string out(text);
    char from = mapping == Mapping::lower ? 'A' : 'a';
    char to = mapping == Mapping::lower ? 'a' : 'A';
    for (char& c : out)
      if (c >= from && c <= from + 25) c = static_cast<char>(c - from + to);
    return out;
  }
  auto unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  if (mapping == Mapping::lower)
    unicode.toLower(icu::Locale::getRoot());
  else
    unicode.toUpper(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

}  // namespace

std::string lower_full(std::string_view text) {
  return map_case(text, Mapping::lower);
}

std::string upper_full(std::string_view text) {
  return map_case(text, Mapping::upper);
}

bool is_white_space(char32_t code) {
  return u_isUWhiteSpace(static_cast<UChar32>(code));
}

}  // namespace quorbelin
