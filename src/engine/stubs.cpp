// Temporary bodies so the headers link; replaced module by module.
#include "engine/data_map.hpp"
#include "engine/io_processor.hpp"
#include "engine/reverse_tree.hpp"
#include "engine/search.hpp"
#include "engine/typing_buffer.hpp"

namespace quorbelin {
// Debug forms are empty, and `quoted_text` gives the text back without quotes or escapes.
std::string debug_form(const ioHolder&) { return {}; }
std::string debug_form(const std::vector<ioHolder>&) { return {}; }
std::string quoted_text(const std::string& t) { return t; }
// Loading, inserting and shrinking do nothing, so every tree keeps its empty state.
void ReverseTree::load(nlohmann::ordered_json) {}
void ReverseTree::insert(std::vector<TreeNode>&, char, nlohmann::ordered_json&) {}
void ReverseTree::shrink() {}
// The answer holds the text, no hits and a `max_range` of `longest_input_io` alone, without the
// text's length.
SearchResult ReverseTree::search(std::string text) const { return {text, {}, longest_input_io, {}}; }
// A function-local static, so the tree is built once, on the first call.
ReverseTree& shorthand_tree() { static ReverseTree tree; return tree; }
std::size_t tree_structure_bytes(const ReverseTree&) { return 0; }
std::size_t tree_expansion_bytes(const ReverseTree&) { return 0; }
TreeCounts count_tree(const ReverseTree&) { return {}; }
// Every setting reads as off, and input processing and typing-buffer updates never produce a
// replacement.
void set_setting_reader(SettingReader) {}
bool engine_setting_enabled(const std::string&) { return false; }
std::optional<Replacement> process_input(std::string_view, const ReverseTree&, TypingState&) { return {}; }
std::optional<Replacement> process_input(std::string_view) { return {}; }
// The template comes back unchanged.
std::string expand_template(std::string_view o, std::string_view) { return std::string(o); }
std::optional<Replacement> update_typing_buffer(std::string, const ReverseTree&, TypingState&) { return {}; }
std::optional<Replacement> update_typing_buffer(std::string) { return {}; }
void reset_typing_state() {}
void with_typing_state(const std::function<void(TypingState&)>&) {}
std::string debug_form(const directoryInformation&) { return {}; }
// The listing holds no value, as if the folder could not be read.
std::optional<std::vector<directoryInformation>> list_directory(const std::string&, const std::optional<std::string>&) { return {}; }
// Every data map step fails with "not built"; the key result is built once as a static.
Result<nlohmann::ordered_json> decode_data_map(const DataMapKey&, const std::string&) { return fail("not built"); }
Result<DataMapKey> derive_data_map_key(const std::string&) { return fail("not built"); }
const Result<DataMapKey>& data_map_key() { static Result<DataMapKey> key = fail("not built"); return key; }
Status load_data_map_folder() { return fail("not built"); }
Status load_data_map_folder(const std::string&, const Result<DataMapKey>&, ReverseTree&) { return fail("not built"); }
Result<std::string> seal_data_map(const DataMapKey&, const std::string&) { return fail("not built"); }
Result<std::string> encode_data_map(const DataMapKey&, const std::string&) { return fail("not built"); }
// "Compressing" returns the data as given.
std::string gzip_compress(const std::string& d) { return d; }
}  // namespace quorbelin
