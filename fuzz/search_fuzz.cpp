// Any tree and any typed text through the search and the expansion processing. The input is
// a JSON document for the tree, a zero byte, then the typed bytes; without a zero byte (or
// with a document that the loader refuses) a small fixed tree is used. Seeds: fuzz/seeds/search.

#include <cstdint>
#include <string>

#include "engine/replacement_template.hpp"
#include "engine/typing_buffer.hpp"

namespace {

const char* kFixedTree = R"({"longest_input_io": 12, "root": {
    "w": {"t": {"b": {"o>": "by the way"}}, "o": {"w": {"o>": "$0! ${0} $$ ${x"}}},
    "i": {"h": {" ": {"o>": " hello"}}}, " ": {"o>": "\tstart"}}})";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorbelin;
  std::string input(reinterpret_cast<const char*>(data), size);
  auto zero = input.find('\0');
  std::string typed = zero == std::string::npos ? input : input.substr(zero + 1);
  // Straight from the text, as the program loads it: no document is built in between.
  ReverseTree tree;
  if (zero == std::string::npos || !tree.load_text(std::string_view(input).substr(0, zero)))
    (void)tree.load_text(kFixedTree);
  tree.shrink();
  bool context_buffer = !typed.empty() && (typed[0] & 1);
  set_setting_reader([context_buffer](const std::string&) { return context_buffer; });

  (void)tree.search(typed);
  TypingState whole;
  (void)process_input(typed, tree, whole);
  (void)expand_template(typed, typed.substr(0, typed.size() / 2));
  TypingState state;
  for (char key : typed) {
    auto replacement = update_typing_buffer(std::string(1, key), tree, state);
    if (replacement && replacement->clear_amount > 100000) __builtin_trap();
  }
  return 0;
}
