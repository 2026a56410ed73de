#pragma once
// The process-wide typing state behind its one lock, and the operations on it.

#include <functional>
#include <optional>
#include <string>

#include "engine/io_processor.hpp"

namespace quorbelin {

/// Appends `text` to `state`'s buffer, runs `process_input` on it and brings the buffer in
/// line with the replacement (with the 500/301 cut). No locking: the caller owns `state`.
std::optional<Replacement> update_typing_buffer(std::string text, const ReverseTree& tree,
                                                TypingState& state);

/// `update_typing_buffer` on the process-wide state and `shorthand_tree`, under the lock.
std::optional<Replacement> update_typing_buffer(std::string text);

/// Empties the process-wide buffer and clears `capitalize_pending`, under the lock.
void reset_typing_state();

/// Runs `change` on the process-wide typing state under its lock (the Backspace rule of the
/// key handling). Never send keys from inside `change`.
void with_typing_state(const std::function<void(TypingState&)>& change);

}  // namespace quorbelin
