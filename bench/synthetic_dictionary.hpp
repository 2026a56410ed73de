#pragma once
// A generated dictionary of the size the benchmarks are about: 100,000 shorthands of 6
// bytes on average with expansions of 10 to 60 bytes, from a fixed seed. Like a real
// dictionary, most shorthands stand at the start of a word (a leading space).

#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/dictionary_source.hpp"

namespace quorbelin::bench {

inline constexpr std::size_t kShorthandCount = 100'000;

inline std::string random_letters(std::mt19937& random, std::size_t length) {
  std::uniform_int_distribution<int> letter('a', 'z');
  std::string text;
  for (std::size_t i = 0; i < length; ++i) text += static_cast<char>(letter(random));
  return text;
}

inline std::vector<DictionaryEntry> synthetic_dictionary() {
  std::mt19937 random(20261215);
  std::uniform_int_distribution<std::size_t> shorthand_length(4, 8);
  std::uniform_int_distribution<std::size_t> expansion_length(10, 60);
  std::uniform_int_distribution<int> leading(0, 3);
  std::set<std::string> seen;
  std::vector<DictionaryEntry> entries;
  while (entries.size() < kShorthandCount) {
    std::string shorthand = random_letters(random, shorthand_length(random));
    std::string expansion = random_letters(random, expansion_length(random));
    if (leading(random) != 0) {
      shorthand[0] = ' ';
      expansion[0] = ' ';
    }
    if (!seen.insert(shorthand).second) continue;
    entries.push_back({shorthand, expansion, "generated"});
  }
  return entries;
}

}  // namespace quorbelin::bench
