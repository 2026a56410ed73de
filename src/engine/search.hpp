#pragma once
// The records a shorthand search answers with, and their debug forms.

#include <cstdint>
#include <string>
#include <vector>

namespace quorbelin {

/// One hit of a search: the text at the end of the searched text and what replaces it.
struct ioHolder {
  std::string input;
  std::string output;

  bool operator==(const ioHolder&) const = default;
};

/// What `ReverseTree::search` answers.
struct SearchResult {
  /// The searched text, unchanged.
  std::string input_io;
  /// The hit that applies, after the case transfer; empty when nothing matched.
  std::vector<ioHolder> searchHits;
  /// The tree's `longest_input_io` plus the byte length of the searched text.
  std::uint64_t max_range = 0;
  /// Every hit in the order found, before the case transfer.
  std::vector<ioHolder> orginal_pairs;
};

/// Debug form of one hit: `ioHolder { input: "..", output: ".." }`.
std::string debug_form(const ioHolder& hit);

/// Debug form of a list of hits: `[` the hits' forms joined by ", " `]`.
std::string debug_form(const std::vector<ioHolder>& hits);

/// A text in double quotes with backslash escapes for quotes, backslashes and control characters.
std::string quoted_text(const std::string& text);

}  // namespace quorbelin
