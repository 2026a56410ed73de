#pragma once
// The readable form of a dictionary, as its authors write it, and its translation into the
// reversed tree document that data-map files hold.
//
// One entry per line, `shorthand = expansion`; "#" starts a comment line. Either side is bare
// text or a JSON string literal, which is needed for a leading or trailing space and for
// escapes: `" hi" = " hello"`. A bare shorthand ends at the first blank.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace quorbelin {

/// One shorthand of a dictionary source and where it was written.
struct DictionaryEntry {
  std::string shorthand;
  std::string expansion;
  /// "file:line" of the entry, for messages.
  std::string origin;
};

/// Reads one source text; `name` prefixes the origins.
Result<std::vector<DictionaryEntry>> parse_dictionary_source(const std::string& text,
                                                             const std::string& name);

/// Reads source files, and the "*.txt" files of folders in name order, in the order given.
Result<std::vector<DictionaryEntry>> read_dictionary_sources(const std::vector<std::string>& paths);

/// Why the search could never find `entry`, or an empty text when it can be typed.
std::string unreachable_reason(const DictionaryEntry& entry);

/// The look-back a dictionary needs: one byte more than its longest shorthand, so that a
/// cropped text never reads as the start of the buffer, and at least 32 bytes so that the
/// caret and number rules see whole words.
std::uint64_t look_back_for(const std::vector<DictionaryEntry>& entries);

/// Builds the document of a data map (look-back and reversed tree); refuses duplicates and
/// shorthands that could never be found.
Result<nlohmann::ordered_json> build_tree_document(const std::vector<DictionaryEntry>& entries);

}  // namespace quorbelin
