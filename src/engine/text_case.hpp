#pragma once
// UTF-8 checks and full Unicode case mappings (ICU), shared by the search and the expansion
// processing; the reading of one character is base/utf8.hpp's.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/utf8.hpp"

namespace quorbelin {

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
