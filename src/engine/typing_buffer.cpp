#include "engine/typing_buffer.hpp"

#include <mutex>
#include <utility>

#include "base/debug_log.hpp"
#include "base/flags.hpp"
#include "base/utf8.hpp"

namespace quorbelin {
namespace {

// Keeps the buffer bounded after replacements in a few large steps.
constexpr std::size_t kCutAt = 500;
constexpr std::size_t kCutBytes = 301;

struct GuardedTypingState {
  std::mutex lock;
  TypingState state;
};

GuardedTypingState& typing_state() {
  static GuardedTypingState guarded;
  return guarded;
}

}  // namespace

std::optional<Replacement> update_typing_buffer(std::string text, const ReverseTree& tree,
                                                TypingState& state) {
  if (debug_output) debug_log("text: " + text);
  auto& buffer = state.typing_buffer;
  buffer += text;
  auto replacement = process_input(buffer, tree, state);
  if (!replacement) return std::nullopt;
  if (debug_output)
    debug_log("new_text: " + replacement->new_text +
              ", clear_amount: " + std::to_string(replacement->clear_amount));
  // The Backspaces erase whole characters, and so does the buffer, or its text would part
  // from the screen's.
  if (utf8_length(buffer) >= replacement->clear_amount)
    buffer.resize(utf8_start_of_last(buffer, replacement->clear_amount));
  buffer += replacement->new_text;
  // The cut goes on to the end of the character it meets, so the buffer begins with a whole one.
  if (buffer.size() >= kCutAt) buffer.erase(0, utf8_boundary_from(buffer, kCutBytes));
  return replacement;
}

std::optional<Replacement> update_typing_buffer(std::string text) {
  auto& guarded = typing_state();
  std::lock_guard guard(guarded.lock);
  return update_typing_buffer(std::move(text), shorthand_tree(), guarded.state);
}

void reset_typing_state() {
  auto& guarded = typing_state();
  std::lock_guard guard(guarded.lock);
  guarded.state.typing_buffer.clear();
  guarded.state.capitalize_pending = false;
}

void with_typing_state(const std::function<void(TypingState&)>& change) {
  auto& guarded = typing_state();
  std::lock_guard guard(guarded.lock);
  change(guarded.state);
}

}  // namespace quorbelin
