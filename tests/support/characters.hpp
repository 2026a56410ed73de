#pragma once
// Splitting a text into its characters, as a test's model of the screen holds them.

#include <string>
#include <string_view>
#include <vector>

#include "engine/text_case.hpp"

namespace quorbelin::testing {

/// The characters of a UTF-8 text, each as its own text (an invalid sequence as one).
inline std::vector<std::string> characters(std::string_view text) {
  std::vector<std::string> split;
  for (std::size_t pos = 0; pos < text.size();) {
    auto length = read_utf8_char(text, pos).length;
    split.emplace_back(text.substr(pos, length));
    pos += length;
  }
  return split;
}

}  // namespace quorbelin::testing
