/*
 * Reads replacement templates with one scanner: next_template_mark finds each "$" and asks mark_at
 * whether it starts "$$", a braced name or a bare name. expand_template copies the text between
 * marks and writes each mark's output; empty_references walks the same marks to list those other
 * than $0, which empty_reference_warning joins into one message.
 */
#include "engine/replacement_template.hpp"

#include "engine/search.hpp"

namespace quorbelin {
namespace {

bool is_name_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The mark that the "$" at `at` starts, if it starts one.
std::optional<TemplateMark> mark_at(std::string_view output, std::size_t at) {
  std::size_t start = at + 1;
  if (start == output.size()) return std::nullopt;
  if (output[start] == '$') return TemplateMark{at, start + 1, true, {}};
  if (output[start] == '{') {
    auto close = output.find('}', start + 1);
    // An unclosed "${" is no mark; the search goes on from the next "$", so in "${a$$" only the
    // "$$" counts.
    if (close == std::string_view::npos) return std::nullopt;
    return TemplateMark{at, close + 1, false, output.substr(start + 1, close - start - 1)};
  }
  std::size_t end = start;
  while (end < output.size() && is_name_byte(output[end])) ++end;
  // A "$" followed by no name byte, as in "$-", stays as written.
  if (end == start) return std::nullopt;
  return TemplateMark{at, end, false, output.substr(start, end - start)};
}

}  // namespace

std::optional<TemplateMark> next_template_mark(std::string_view output, std::size_t from) {
  for (auto at = output.find('$', from); at != std::string_view::npos;
       at = output.find('$', at + 1))
    if (auto mark = mark_at(output, at)) return mark;
  return std::nullopt;
}

std::string expand_template(std::string_view output, std::string_view matched) {
  std::string out;
  out.reserve(output.size() + matched.size());
  std::size_t copied = 0;
  // Each pass resumes past the last mark: "a$0b" with "xy" matched gives "a", then "xy", then the
  // tail "b", making "axyb".
  while (auto mark = next_template_mark(output, copied)) {
    out.append(output.substr(copied, mark->begin - copied));
    if (mark->dollar) {
      out += '$';
    } else if (mark->name == "0") {
      out.append(matched);
    }
    copied = mark->end;
  }
  out.append(output.substr(copied));
  return out;
}

std::vector<std::string> empty_references(std::string_view output) {
  std::vector<std::string> found;
  for (auto mark = next_template_mark(output, 0); mark;
       mark = next_template_mark(output, mark->end))
    if (!mark->dollar && mark->name != "0")
      found.emplace_back(output.substr(mark->begin, mark->end - mark->begin));
  return found;
}

std::string empty_reference_warning(std::string_view shorthand, std::string_view expansion) {
  auto found = empty_references(expansion);
  if (found.empty()) return {};
  std::string listed;
  for (const auto& reference : found) listed += (listed.empty() ? "" : ", ") + reference;
  // The verb agrees with the count: one reference "types", several "type".
  return "shorthand " + quoted_text(std::string(shorthand)) + ": " + listed + " in its expansion " +
         (found.size() == 1 ? "types" : "type") +
         " nothing ($0 types the shorthand, $$ a dollar sign)";
}

}  // namespace quorbelin
