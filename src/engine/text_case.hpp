#pragma once
// UTF-8 reading and full Unicode case mappings (ICU), shared by the search and the
// expansion processing.

#include <cstddef>
#include <string>
#include <string_view>

namespace quorbelin {

/// One character read from UTF-8 bytes; an invalid sequence reads as U+FFFD.
struct Utf8Char {
  char32_t code = 0;
  /// Bytes the character (or the invalid sequence) takes; at least 1.
  std::size_t length = 1;
  bool valid = true;
};

/// Reads the character that starts at `pos` (maximal invalid subparts count as one).
Utf8Char read_utf8_char(std::string_view text, std::size_t pos);

/// Whether `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

/// `bytes` decoded as UTF-8 with every invalid sequence replaced by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

/// The full lowercase mapping of `text` (one character may become several).
std::string lower_full(std::string_view text);

/// The full uppercase mapping of `text` (ß becomes SS).
std::string upper_full(std::string_view text);

/// Whether `code` is a Unicode white-space character.
bool is_white_space(char32_t code);

}  // namespace quorbelin
