/*
 * Checks ReverseTree::search on small dictionaries built from JSON, where each shorthand is stored
 * from its last byte. Each result carries the typed text, a range equal to the look-back plus the
 * text's length, every hit found in orginal_pairs and the hits to apply in searchHits. The cases
 * cover the walk from the text's end, boundary keys, case transfer, the number punctuation rule
 * and the caret case rule.
 */
#include <gtest/gtest.h>

#include "engine/reverse_tree.hpp"

namespace quorbelin {
namespace {

using json = nlohmann::ordered_json;

// The example dictionary: «btw» → «by the way» and « hi» → « hello», look-back 10.
ReverseTree example_tree() {
  ReverseTree tree;
  tree.load(json::parse(R"({"longest_input_io": 10, "root": {
      "w": {"t": {"b": {"o>": "by the way"}}},
      "i": {"h": {" ": {"o>": " hello"}}}}})"));
  tree.shrink();
  return tree;
}

// Builds an unshrunk tree from a bare root object; look_back becomes longest_input_io.
ReverseTree tree_of(const std::string& root, int look_back = 10) {
  ReverseTree tree;
  tree.load(json::parse(R"({"longest_input_io": )" + std::to_string(look_back) + R"(, "root": )" +
                        root + "}"));
  return tree;
}

struct Expected {
  std::string text;
  std::optional<ioHolder> hit;
};

void expect_hits(const ReverseTree& tree, const std::vector<Expected>& cases) {
  for (const auto& [text, hit] : cases) {
    auto result = tree.search(text);
    EXPECT_EQ(result.input_io, text);
    // For example 10 + 8 = 18 for «said btw» on the example tree.
    EXPECT_EQ(result.max_range, tree.longest_input_io + text.size());
    if (!hit) {
      EXPECT_TRUE(result.searchHits.empty())
          << quoted_text(text) << " gave " << debug_form(result.searchHits);
      continue;
    }
    // A wrong count returns from this helper, so the remaining cases of that call go unchecked.
    ASSERT_EQ(result.searchHits.size(), 1u) << quoted_text(text);
    EXPECT_EQ(result.searchHits[0], *hit)
        << quoted_text(text) << " gave " << debug_form(result.searchHits[0]);
  }
}

// «BTW» keeps its capitals in the input but not the output, as «btw» and «by the way» end in
// different letters. A text start or opening bracket as boundary stays out of input and output, a
// tab stays in both; «shi» has no boundary and «bt» is incomplete.
TEST(Search, WalkAndBoundaryRulesOnTheExampleDictionary) {
  expect_hits(example_tree(), {
                                  {"said btw", ioHolder{"btw", "by the way"}},
                                  {"BTW", ioHolder{"BTW", "by the way"}},
                                  {"say hi", ioHolder{" hi", " hello"}},
                                  {"hi", ioHolder{"hi", "hello"}},
                                  {"(hi", ioHolder{"hi", "hello"}},
                                  {"[hi", ioHolder{"hi", "hello"}},
                                  {"say\thi", ioHolder{"\thi", "\thello"}},
                                  {"shi", std::nullopt},
                                  {"bt", std::nullopt},
                                  {"", std::nullopt},
                              });
}

TEST(Search, TabStopsAtASpaceNodeWithoutExpansion) {
  // « xy» → « z» has a value only at the space; «q xy» has none at the inner space.
  auto tree = tree_of(R"({"y": {" ": {"q": {"o>": "Q"}}, "x": {" ": {"o>": " z"}}}})");
  // In «q\ty» the tab cannot stand for the inner space, which has no expansion; in «a\txy» it
  // stands for the space holding « z» and is kept in its place.
  expect_hits(
      tree,
      {{"q y", ioHolder{"q y", "Q"}}, {"q\ty", std::nullopt}, {"a\txy", ioHolder{"\txy", "\tz"}}});
}

TEST(Search, CaseTransferCarriesCapitalsOntoTheCommonEnd) {
  auto tree =
      tree_of(R"({"c": {"b": {"a": {"o>": "xbc"}}}, "t": {"n": {"o": {"d": {"o>": "don't"}}}}})");
  // Capitals move only onto the shared end: «abc» and «xbc» share «bc», giving «xBC», while «dont»
  // and «don't» share only «t», giving «don'T».
  expect_hits(tree, {{"ABC", ioHolder{"ABC", "xBC"}},
                     {"DONT", ioHolder{"DONT", "don'T"}},
                     {"abC", ioHolder{"abC", "xbC"}}});
}

TEST(Search, NumberPunctuationRule) {
  // A digit or word, then '.' or ',', a space and a digit: after a digit the space goes, after a
  // word it moves before the dot. A comma after a word, a letter after the space, no space or
  // nothing before the dot give no hit; in «a. 5. 6» only «5. 6» is taken.
  expect_hits(example_tree(), {
                                  {"pi is 3. 14", ioHolder{"3. 14", "3.14"}},
                                  {"1, 000", ioHolder{"1, 000", "1,000"}},
                                  {"page. 5", ioHolder{"page. 5", "page .5"}},
                                  {"don't. 5", ioHolder{"don't. 5", "don't .5"}},
                                  {"ma\xC3\xB1"
                                   "ana. 5",
                                   ioHolder{"ma\xC3\xB1"
                                            "ana. 5",
                                            "ma\xC3\xB1"
                                            "ana .5"}},
                                  {"page, 5", std::nullopt},
                                  {"3. x", std::nullopt},
                                  {"3.14", std::nullopt},
                                  {"a. 5. 6", ioHolder{"5. 6", "5.6"}},
                                  {". 5", std::nullopt},
                                  {"3.", std::nullopt},
                                  {"3. ", std::nullopt},
                              });
}

// A number hit comes from the lower-cased, tab-free lookup text; where that is not the typed
// end byte for byte it could never apply, so it is not recorded and the hits before it stay.
TEST(Search, NumberHitThatCannotApplyHidesNothing) {
  expect_hits(example_tree(), {
                                  {"Page. 5", std::nullopt},
                                  {"x3.\t14", std::nullopt},
                                  {"3. 14 ", std::nullopt},
                                  {"see Fig. 3 btw", ioHolder{"btw", "by the way"}},
                                  {"No. 5 btw", ioHolder{"btw", "by the way"}},
                                  {"pi\t3.\t14\tbtw", ioHolder{"btw", "by the way"}},
                                  {"1,\t000\tbtw", ioHolder{"btw", "by the way"}},
                                  {"see fig. 3 btw", ioHolder{"fig. 3 btw", "fig .3 btw"}},
                              });
  // orginal_pairs holds only the walk hit, so the number hit that did not match byte for byte was
  // never recorded.
  EXPECT_EQ(example_tree().search("Fig. 3 btw").orginal_pairs,
            (std::vector<ioHolder>{{"btw", "by the way"}}));
}

TEST(Search, NumberRuleNeedsTheSignWithinTwiceTheLookBack) {
  auto tree = tree_of("{}", 2);
  // Twice the look-back is 4: two bytes follow the dot in «1. 2», which hits, and five in «1.
  // 2345», which does not.
  expect_hits(tree, {{"1. 2", ioHolder{"1. 2", "1.2"}}, {"1. 2345", std::nullopt}});
}

TEST(Search, CaretRuleCyclesTheCase) {
  // On «word» before the caret the case cycles lower, leading capital, all capitals, lower, and
  // the caret becomes a space; text before that word stays out of the input, and a lone caret
  // gives nothing.
  expect_hits(example_tree(),
              {
                  {"word^", ioHolder{"word^", "Word "}},
                  {"Word^", ioHolder{"Word^", "WORD "}},
                  {"WORD^", ioHolder{"WORD^", "word "}},
                  {"word ^", ioHolder{"word ^", "Word "}},
                  {"x word^", ioHolder{"word^", "Word "}},
                  {"x\tword^", ioHolder{"word^", "Word "}},
                  {"a^", ioHolder{"a^", "A "}},
                  {"A^", ioHolder{"A^", "a "}},
                  {"A ^", ioHolder{"A ^", "A "}},
                  {" b^", ioHolder{" b^", " b "}},
                  {"^", std::nullopt},
                  {"3. 1^", ioHolder{"1^", "1 "}},
                  {"\xC3\x9F"
                   "a^",
                   ioHolder{"\xC3\x9F"
                            "a^",
                            "SSa "}},
                  {"\xC3\x89t\xC3\xA9^", ioHolder{"\xC3\x89t\xC3\xA9^", "\xC3\x89T\xC3\x89 "}},
              });
}

TEST(Search, OriginalPairsListEveryHitInOrder) {
  auto tree = example_tree();
  auto result = tree.search("hi");
  EXPECT_EQ(result.orginal_pairs, (std::vector<ioHolder>{{"hi", "hello"}}));
  result = tree.search("3. 1^");
  // Both hits are listed in the order found; the caret hit is the one applied, giving «1 » as
  // above.
  EXPECT_EQ(result.orginal_pairs, (std::vector<ioHolder>{{"3. 1^", "3.1^"}, {"1^", "1 "}}));
  // A shorthand «hi» as well: the walk hit comes first, the boundary hit applies.
  auto both = tree_of(R"({"i": {"h": {"o>": "walk", " ": {"o>": " boundary"}}}})");
  result = both.search("hi");
  EXPECT_EQ(result.orginal_pairs, (std::vector<ioHolder>{{"hi", "walk"}, {"hi", "boundary"}}));
  EXPECT_EQ(result.searchHits, (std::vector<ioHolder>{{"hi", "boundary"}}));
}

TEST(Search, LongestShorthandWinsAmongWalkHits) {
  auto tree = tree_of(R"({"c": {"o>": "C", "b": {"o>": "BC", "a": {"o>": "ABC"}}}})");
  auto result = tree.search("xabc");
  EXPECT_EQ(result.orginal_pairs,
            (std::vector<ioHolder>{{"c", "C"}, {"bc", "BC"}, {"abc", "ABC"}}));
  // Each shorthand ending at «c» is recorded as the walk grows, and only the longest applies.
  EXPECT_EQ(result.searchHits, (std::vector<ioHolder>{{"abc", "ABC"}}));
}

TEST(Search, BoundaryAtTheFirstLevelAfterAnOpeningBracket) {
  auto tree = tree_of(R"({" ": {"o>": "\tstart"}})");
  // After an opening bracket the first-level space key hits with empty input and its expansion's
  // leading tab dropped; a closing bracket is no boundary.
  expect_hits(tree,
              {{"x(", ioHolder{"", "start"}}, {"x{", ioHolder{"", "start"}}, {"x)", std::nullopt}});
}

TEST(Search, UppercaseAndNonAsciiKeysAreNeverReached) {
  auto tree = tree_of(R"({"A": {"o>": "upper"}, "\u00e9": {"o>": "accent"}, "\t": {"o>": "tab"}})");
  // The walk follows lower-cased, tab-free text, so these keys never match.
  expect_hits(tree, {{"A", std::nullopt}, {"\xC3\xA9", std::nullopt}, {"\t", std::nullopt}});
}

TEST(Search, LookupKeepsCharactersWhoseLowercaseChangesLength) {
  // U+0130 (2 bytes) lowercases to 3 bytes and stays; the walk then still finds «x».
  auto tree = tree_of(R"({"x": {"o>": "ex"}})");
  expect_hits(tree, {{"\xC4\xB0x", ioHolder{"x", "ex"}}});
}

TEST(Search, DebugForms) {
  // Tab, quote and backslash are escaped inside the quotes; a list joins items with a comma and
  // space.
  EXPECT_EQ(debug_form(ioHolder{"a\t\"b\\", "c"}),
            R"(ioHolder { input: "a\t\"b\\", output: "c" })");
  EXPECT_EQ(debug_form(std::vector<ioHolder>{{"a", "b"}, {"c", "d"}}),
            R"([ioHolder { input: "a", output: "b" }, ioHolder { input: "c", output: "d" }])");
  EXPECT_EQ(debug_form(std::vector<ioHolder>{}), "[]");
}

}  // namespace
}  // namespace quorbelin
