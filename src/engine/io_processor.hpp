#pragma once
// Expansion processing: from the end of the typing buffer to the Backspace count and the
// text to type, with the sentence-start capital.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/reverse_tree.hpp"

namespace quorbelin {

/// What to do on screen: erase `clear_amount` characters (one Backspace each, counted as
/// `utf8_length` counts them), then type `new_text`.
struct Replacement {
  std::string new_text;
  std::size_t clear_amount = 0;

  bool operator==(const Replacement&) const = default;
};

/// The typing state: the recently typed text and its capitalisation state.
struct TypingState {
  std::string typing_buffer;
  bool capitalize_pending = false;
  /// The byte that last set `capitalize_pending`; kept across resets.
  char capitalize_trigger = ' ';
};

/// Reads one bool setting. Until the store's settings are linked in, every setting reads false;
/// `set_setting_reader` replaces the reader (the start-up code and the dictionary tool do).
using SettingReader = std::function<bool(const std::string& key)>;

/// Replaces how the engine reads settings (`context_buffer`); an empty reader reads false.
void set_setting_reader(SettingReader reader);

/// The engine's view of `setting_enabled`.
bool engine_setting_enabled(const std::string& key);

/// Looks up the end of `buffer` in `tree` and answers the replacement, if the text changes.
/// Reads and writes the capital fields of `state`, never its buffer.
std::optional<Replacement> process_input(std::string_view buffer, const ReverseTree& tree,
                                         TypingState& state);

}  // namespace quorbelin
