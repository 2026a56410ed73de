// Time per key of `update_typing_buffer` on the generated 100,000-shorthand tree, for a text
// stream of common words, some of them shorthands, typed key by key with spaces as tabs.

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "engine/typing_buffer.hpp"
#include "synthetic_dictionary.hpp"

namespace quorbelin::bench {
namespace {

// Ninety common words; text_stream draws from them uniformly.
constexpr const char* kWords[] = {
    "the",   "of",    "and",   "to",     "in",   "is",   "you",   "that",   "it",    "he",
    "was",   "for",   "on",    "are",    "as",   "with", "his",   "they",   "at",    "be",
    "this",  "have",  "from",  "or",     "one",  "had",  "by",    "word",   "but",   "not",
    "what",  "all",   "were",  "we",     "when", "your", "can",   "said",   "there", "use",
    "an",    "each",  "which", "she",    "do",   "how",  "their", "if",     "will",  "up",
    "other", "about", "out",   "many",   "then", "them", "these", "so",     "some",  "her",
    "would", "make",  "like",  "him",    "into", "time", "has",   "look",   "two",   "more",
    "write", "go",    "see",   "number", "no",   "way",  "could", "people", "my",    "than",
    "first", "water", "been",  "call",   "who",  "oil",  "its",   "now",    "find",  "long"};

// Seeded with 7, so every run types the same text; the loop stops at the first word that brings it
// to 200,000 characters or more.
std::string text_stream(const std::vector<DictionaryEntry>& entries) {
  std::mt19937 random(7);
  std::uniform_int_distribution<std::size_t> word(0, std::size(kWords) - 1);
  std::uniform_int_distribution<std::size_t> entry(0, entries.size() - 1);
  std::uniform_int_distribution<int> kind(0, 19);
  std::string text;
  while (text.size() < 200'000) {
    // k from 0 to 19: 0 (one word in twenty) types a dictionary shorthand, 1 ends the word with ".
    // ", 2 with ", ", all others with a single space.
    int k = kind(random);
    if (k == 0) {
      auto shorthand = entries[entry(random)].shorthand;
      // A shorthand's leading space is dropped because the separator before it already ends in a
      // space, so " abcd" arrives as "the abcd".
      text += shorthand[0] == ' ' ? shorthand.substr(1) : shorthand;
    } else {
      text += kWords[word(random)];
    }
    text += k == 1 ? ". " : k == 2 ? ", " : " ";
  }
  return text;
}

int run() {
  auto entries = synthetic_dictionary();
  ReverseTree tree;
  // The same tree the loaders produce: built from the dictionary's document, then trimmed.
  tree.load(std::move(*build_tree_document(entries)));
  tree.shrink();
  auto text = text_stream(entries);
  TypingState state;
  std::vector<double> nanoseconds;
  // Reserved for one figure per character, so the vector never grows inside the loop.
  nanoseconds.reserve(text.size());
  std::size_t replacements = 0;
  for (char c : text) {
    std::string key(1, c == ' ' ? '\t' : c);
    // Only the call itself lies between the two clock reads; building the key and storing the
    // figure stay outside.
    auto start = std::chrono::steady_clock::now();
    auto replacement = update_typing_buffer(std::move(key), tree, state);
    std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    nanoseconds.push_back(took.count());
    if (replacement) ++replacements;
  }
  std::sort(nanoseconds.begin(), nanoseconds.end());
  // Index share × (n − 1), truncated, in microseconds: with 200,001 keys, share 0.99 gives index
  // 198,000, and 1.0 gives the maximum.
  auto at = [&](double share) {
    return nanoseconds[static_cast<std::size_t>(share * (nanoseconds.size() - 1))] / 1000.0;
  };
  std::printf(
      "update_typing_buffer on %zu shorthands, look-back %llu: %zu keys, %zu replacements\n",
      entries.size(), static_cast<unsigned long long>(tree.longest_input_io), nanoseconds.size(),
      replacements);
  std::printf("per key: median %.2f us (goal < 5), p99 %.2f us, max %.2f us\n", at(0.5), at(0.99),
              at(1.0));
  return 0;
}

}  // namespace
}  // namespace quorbelin::bench

int main() {
  return quorbelin::bench::run();
}
