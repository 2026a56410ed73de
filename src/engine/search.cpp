/*
 * Answers a shorthand search on the typed text. A lowercased lookup copy of the same byte length
 * is walked through the tree from its last byte backwards. Every expansion passed becomes a hit.
 * Then the boundary rule, the number rules for '.' and ',' and the caret rule each may add one
 * more hit. All hits land in `orginal_pairs` in that order, and only the last one, with the typed
 * capitals carried onto it, goes into `searchHits`. The file also builds the escaped debug forms
 * of hits.
 */
#include "engine/search.hpp"

#include <cstdint>
#include <string_view>

#include "base/utf8.hpp"
#include "engine/reverse_tree.hpp"
#include "engine/text_case.hpp"

namespace quorbelin {
namespace {

// Blanks here are space and tab only; trimming uses the wider `is_white_space` instead.
bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// Byte i of the lookup text stands for byte i of the searched text: a character whose
// lowercase form has another length keeps its own bytes.
std::string lookup_text(const std::string& text) {
  std::string lookup;
  lookup.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    char c = text[pos];
    // ASCII bytes keep their length: a tab is looked up as a space and capitals fold, so "Ab\t" is
    // looked up as "ab ".
    if (static_cast<unsigned char>(c) < 0x80) {
      lookup += c == '\t' ? ' ' : (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
      ++pos;
      continue;
    }
    auto length = read_utf8_char(text, pos).length;
    auto original = std::string_view(text).substr(pos, length);
    auto lower = lower_full(original);
    // Keeping the original bytes when the lengths differ keeps lookup and text aligned, which
    // `walk` relies on when it reads `text[p]` for `lookup[p]`.
    lookup += lower.size() == length ? std::string_view(lower) : original;
    pos += length;
  }
  return lookup;
}

// `level` is the children list below the last matched node, which `boundary_rule` searches for a
// space key.
struct Walk {
  const std::vector<TreeNode>* level;
  // Position of the byte that stopped the walk; -1 when the whole text was matched.
  std::int64_t stop;
};

// A linear scan that returns the first child with the key, or null.
const TreeNode* find_child(const std::vector<TreeNode>& level, char key) {
  for (const auto& child : level)
    if (child.key == key) return &child;
  return nullptr;
}

// Hits come out shortest first, each input being the typed text from the matched byte to the end.
// For the text "a btw" with the shorthand "btw", p steps over 4, 3 and 2, and the hit is {"btw",
// expansion}.
Walk walk(const ReverseTree& tree, const std::string& text, const std::string& lookup,
          std::vector<ioHolder>& hits) {
  const std::vector<TreeNode>* level = &tree.children;
  std::int64_t p = static_cast<std::int64_t>(text.size()) - 1;
  for (; p >= 0; --p) {
    // An empty level means no shorthand is longer, so `stop` is the byte before the matched
    // stretch.
    if (level->empty()) break;
    const TreeNode* child = find_child(*level, lookup[p]);
    if (child == nullptr) break;
    bool tab = text[p] == '\t';
    if (!child->value) {
      // A typed tab may only end a shorthand, so passing through a node without an expansion stops
      // the walk at the tab.
      if (tab) break;
    } else {
      std::string output(*child->value);
      // The typed tab is kept in place of the expansion's leading space.
      if (tab && !output.empty() && output[0] == ' ') output[0] = '\t';
      hits.push_back({text.substr(p), std::move(output)});
    }
    level = &child->children;
  }
  return {level, p};
}

// The start of the text, or an opening bracket, stands in for the space a shorthand may begin
// with. For "(btw", the walk stops at the '(' (index 0), and a " btw" entry gives the hit {"btw",
// expansion without its leading blank}.
void boundary_rule(const std::string& text, const std::string& lookup, const Walk& end,
                   std::vector<ioHolder>& hits) {
  if (text.empty()) return;
  if (end.stop >= 0) {
    char c = lookup[end.stop];
    if (c != '(' && c != '[' && c != '{') return;
  }
  const TreeNode* space = find_child(*end.level, ' ');
  if (space == nullptr || !space->value) return;
  std::string output(*space->value);
  if (!output.empty() && is_blank(output[0])) output.erase(0, 1);
  hits.push_back({text.substr(end.stop + 1), std::move(output)});
}

// White space at both ends, by characters.
std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    auto c = read_utf8_char(text, begin);
    if (!is_white_space(c.code)) break;
    begin += c.length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && is_utf8_continuation(text[start])) --start;
    auto c = read_utf8_char(text, start);
    // A sequence that does not end exactly at `end` stops the trimming there.
    if (start + c.length != end || !is_white_space(c.code)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

// The word test of the number rule, "^[a-zA-Zñ']+$" on characters: ASCII letters, ñ and the
// apostrophe only, at least one.
bool is_plain_word(std::string_view word) {
  if (word.empty()) return false;
  for (std::size_t pos = 0; pos < word.size();) {
    auto c = read_utf8_char(word, pos);
    bool letter = (c.code >= 'a' && c.code <= 'z') || (c.code >= 'A' && c.code <= 'Z');
    if (!c.valid || !(letter || c.code == U'ñ' || c.code == '\'')) return false;
    pos += c.length;
  }
  return true;
}

// The hit's texts come from the lookup text; one that is not, byte for byte, the end of the
// text as typed (its capitals and tabs) could never be applied and would only hide the hits
// found before it, so it is not recorded.
void number_rule(char sign, const std::string& text, const std::string& lookup,
                 std::uint64_t look_back, std::vector<ioHolder>& hits) {
  auto n = static_cast<std::int64_t>(lookup.size());
  auto found = lookup.rfind(sign);
  if (found == std::string::npos) return;
  auto t = static_cast<std::int64_t>(found);
  // The sign must not be the first or the last byte, and it must lie within twice the look-back
  // from the end. With look-back 3 and 10 bytes, t must be at least 4; with look-back 0, no hit is
  // made.
  if (t <= 0 || t >= n - 1 || t < n - 2 * static_cast<std::int64_t>(look_back)) return;
  if (lookup[t + 1] != ' ') return;
  auto view = std::string_view(lookup);
  // The word runs from the byte after the previous space up to the sign.
  auto space = view.substr(0, t).rfind(' ');
  auto word_start = space == std::string_view::npos ? 0 : space + 1;
  auto word = trim_white_space(view.substr(word_start, t - word_start));
  auto tail = trim_white_space(view.substr(t + 1));
  if (tail.empty() || tail[0] < '0' || tail[0] > '9') return;
  bool plain = is_plain_word(word);
  if (plain && sign == ',') return;
  std::string head = std::string(word) + sign;
  std::string input = head + " " + std::string(tail);
  if (!text.ends_with(input)) return;
  // "hello. 5" becomes "hello .5". "x2. 5" becomes "x2.5", and so does "x2, 5" with its comma
  // kept. A plain word before a comma gives no hit.
  std::string output =
      plain ? std::string(word) + " ." + std::string(tail) : head + std::string(tail);
  hits.push_back({std::move(input), std::move(output)});
}

bool unchanged_by_lowercasing(std::string_view character) {
  return lower_full(character) == character;
}

// Cycles lower, capitalized and upper: "word" becomes "Word", "Word" becomes "WORD", and "WORD"
// becomes "word". A first character without case counts as lower.
std::string cycle_case(std::string_view word) {
  auto first = read_utf8_char(word, 0).length;
  auto head = word.substr(0, first);
  if (unchanged_by_lowercasing(head)) return upper_full(head) + std::string(word.substr(first));
  if (first == word.size()) return lower_full(word);
  auto second = word.substr(first, read_utf8_char(word, first).length);
  return unchanged_by_lowercasing(second) ? upper_full(word) : lower_full(word);
}

// The word is what lies between the last blank before a non-blank run and the caret, blanks before
// the caret included. "a word^" gives {"word^", "Word "}, and "a Word ^" gives {"Word ^", "WORD
// "}; the space is added only when no blank was passed.
void caret_rule(const std::string& text, std::vector<ioHolder>& hits) {
  auto n = text.size();
  if (n < 2 || text[n - 1] != '^') return;
  std::size_t start = 0;
  bool passed_blanks = false;
  bool seen_other = false;
  // Index 0 is never tested, so when no blank is found at index 1 or later, the word starts at 0.
  for (std::size_t i = n - 2; n > 2 && i >= 1; --i) {
    if (!is_blank(text[i])) {
      seen_other = true;
    } else if (seen_other) {
      start = i + 1;
      break;
    } else {
      passed_blanks = true;
    }
  }
  std::string output = cycle_case(std::string_view(text).substr(start, n - 1 - start));
  if (!passed_blanks) output += ' ';
  hits.push_back({text.substr(start), std::move(output)});
}

bool is_upper_ascii(char c) {
  return c >= 'A' && c <= 'Z';
}
bool is_lower_ascii(char c) {
  return c >= 'a' && c <= 'z';
}
char fold_ascii(char c) {
  return is_upper_ascii(c) ? static_cast<char>(c - 'A' + 'a') : c;
}

// Carries the typed capitals onto the stretch at the end that input and output share.
void transfer_case(const std::string& input, std::string& output) {
  auto i = static_cast<std::int64_t>(input.size()) - 1;
  auto j = static_cast<std::int64_t>(output.size()) - 1;
  // Spaces are skipped on both sides, so "TEST" typed for "the test" gives "the TEST", and the
  // first pair that differs even ignoring ASCII case ends the transfer.
  while (true) {
    while (j >= 0 && output[j] == ' ') --j;
    if (j < 0) return;
    while (i >= 0 && input[i] == ' ') --i;
    if (i < 0) return;
    if (fold_ascii(input[i]) != fold_ascii(output[j])) return;
    if (is_upper_ascii(input[i]) && is_lower_ascii(output[j]))
      output[j] = static_cast<char>(output[j] - 'a' + 'A');
    --i;
    --j;
  }
}

}  // namespace

// `max_range` is computed even for empty text. The rules run in a fixed order, and the last hit
// wins, so a caret hit overrides a walk hit. The hit is copied, so `orginal_pairs` keeps its form
// from before the case transfer.
SearchResult ReverseTree::search(std::string text) const {
  SearchResult result;
  result.max_range = longest_input_io + text.size();
  if (!text.empty()) {
    std::string lookup = lookup_text(text);
    auto& hits = result.orginal_pairs;
    auto end = walk(*this, text, lookup, hits);
    boundary_rule(text, lookup, end, hits);
    number_rule('.', text, lookup, longest_input_io, hits);
    number_rule(',', text, lookup, longest_input_io, hits);
    caret_rule(text, hits);
    if (!hits.empty()) {
      ioHolder kept = hits.back();
      transfer_case(kept.input, kept.output);
      result.searchHits.push_back(std::move(kept));
    }
  }
  result.input_io = std::move(text);
  return result;
}

std::string quoted_text(const std::string& text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          out += "\\u{";
          if (byte >= 0x10) out += kHex[byte >> 4];
          out += kHex[byte & 0xF];
          out += '}';
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string debug_form(const ioHolder& hit) {
  return "ioHolder { input: " + quoted_text(hit.input) + ", output: " + quoted_text(hit.output) +
         " }";
}

std::string debug_form(const std::vector<ioHolder>& hits) {
  std::string out = "[";
  for (std::size_t i = 0; i < hits.size(); ++i) {
    if (i > 0) out += ", ";
    out += debug_form(hits[i]);
  }
  return out + "]";
}

}  // namespace quorbelin
