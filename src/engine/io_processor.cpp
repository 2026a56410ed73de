#include "engine/io_processor.hpp"

#include <mutex>
#include <utility>

#include "base/debug_log.hpp"
#include "base/flags.hpp"
#include "base/utf8.hpp"
#include "engine/replacement_template.hpp"
#include "engine/text_case.hpp"

namespace quorbelin {
namespace {

std::mutex setting_reader_lock;
SettingReader setting_reader;

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}
bool is_sentence_end(char c) {
  return c == '.' || c == '?' || c == '!';
}

// The capital rule's scan looks from the last byte back to the second character; the first
// character is never examined. (Blanks and sentence ends are ASCII, so a byte of any other
// character stops the scan as its first byte would.)
void update_capital_state(std::string_view buffer, TypingState& state) {
  if (state.capitalize_pending) return;
  const std::size_t second = utf8_boundary_from(buffer, 1);
  for (std::size_t i = buffer.size() - 1; i >= second; --i) {
    if (is_blank(buffer[i])) continue;
    state.capitalize_pending = is_sentence_end(buffer[i]);
    state.capitalize_trigger = buffer[i];
    return;
  }
  state.capitalize_pending = second == buffer.size() && engine_setting_enabled("context_buffer");
  state.capitalize_trigger = ' ';
}

void sentence_start_capital(std::string_view buffer, TypingState& state,
                            std::vector<ioHolder>& hits) {
  if (buffer.empty()) return;
  update_capital_state(buffer, state);
  char last = buffer.back();
  if (is_blank(last) || is_sentence_end(last) || !state.capitalize_pending) return;
  std::string input = state.capitalize_trigger == ' '
                          ? decode_utf8_lossy(buffer)
                          : decode_utf8_lossy(buffer.substr(utf8_start_of_last(buffer, 1)));
  std::string output = upper_full(input);
  hits.push_back({std::move(input), std::move(output)});
  state.capitalize_pending = false;
}

bool ends_on_boundary(std::string_view text, std::size_t length) {
  return length == text.size() || !is_utf8_continuation(text[length]);
}

// Decoded texts are well-formed, so a boundary is any position not inside a sequence.
std::size_t common_prefix(std::string_view a, std::string_view b) {
  std::size_t length = 0;
  while (length < a.size() && length < b.size() && a[length] == b[length]) ++length;
  while (length > 0 && !(ends_on_boundary(a, length) && ends_on_boundary(b, length))) --length;
  return length;
}

}  // namespace

void set_setting_reader(SettingReader reader) {
  std::lock_guard guard(setting_reader_lock);
  setting_reader = std::move(reader);
}

bool engine_setting_enabled(const std::string& key) {
  std::lock_guard guard(setting_reader_lock);
  return setting_reader ? setting_reader(key) : false;
}

std::optional<Replacement> process_input(std::string_view buffer, const ReverseTree& tree,
                                         TypingState& state) {
  auto len = buffer.size();
  auto max_size = tree.longest_input_io;
  std::size_t crop_index = max_size < len ? len - max_size : 0;
  std::string text = decode_utf8_lossy(buffer.substr(crop_index));
  // The debug lines are built only when they are printed: this runs for every key.
  bool debug = debug_output.load();
  if (debug)
    debug_log("max_size: " + std::to_string(max_size) +
              ", crop_index: " + std::to_string(crop_index) + ", process_text: " + text);
  auto result = tree.search(std::move(text));
  if (debug)
    debug_log("input_io: " + result.input_io + ", searchHits: " + debug_form(result.searchHits) +
              ", max_range: " + std::to_string(result.max_range) +
              ",orginal_pairs: " + debug_form(result.orginal_pairs));
  auto& hits = result.searchHits;
  sentence_start_capital(buffer, state, hits);
  if (hits.empty()) return std::nullopt;
  std::size_t off = len >= result.max_range ? len - result.max_range : 0;
  std::string old_text = decode_utf8_lossy(buffer.substr(off));
  std::string new_text = old_text;
  for (const auto& hit : hits) {
    if (!new_text.ends_with(hit.input)) continue;
    new_text.replace(new_text.size() - hit.input.size(), hit.input.size(),
                     expand_template(hit.output, hit.input));
  }
  if (new_text == old_text) return std::nullopt;
  auto prefix = common_prefix(old_text, new_text);
  // One Backspace erases one character on the screen, whatever its length in bytes.
  return Replacement{new_text.substr(prefix),
                     utf8_length(std::string_view(old_text).substr(prefix))};
}

}  // namespace quorbelin
