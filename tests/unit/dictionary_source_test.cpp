/*
 * Tests the dictionary pipeline from text to typed expansion. The text holds lines of shorthand =
 * expansion; parse_dictionary_source turns it into entries tagged name:line. build_tree_document
 * checks those entries and builds a JSON document keyed by each shorthand's characters read
 * backwards, which ReverseTree loads. update_typing_buffer then feeds keys through the tree. The
 * shipped dictionary is read once for its suite, every shorthand is typed key by key, and a system
 * word list checks that ordinary words pass unchanged.
 */
#include "engine/dictionary_source.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "engine/typing_buffer.hpp"

namespace quorbelin {
namespace {

using json = nlohmann::ordered_json;

// The dictionary folder in the source tree, named by a build-time macro.
const std::string kShippedDictionary = std::string(QUORBELIN_SOURCE_DIR) + "/data/dictionary";

TEST(DictionarySource, ParsesBareAndQuotedSides) {
  // Comment and blank lines are skipped, but they still count for line numbers. Bare sides are
  // trimmed, while quoted sides keep their spaces and read \t as a tab. CRLF endings are accepted,
  // and an empty expansion is allowed. Only the first = splits a line, so "eq = a = b" expands to
  // "a = b".
  auto entries = parse_dictionary_source(
      "# comment\n\nbtw = by the way\n\" hi\" = \" hello\"\r\n  x=y  \nq = \"a\\tb\"\nn =\n"
      "eq = a = b\n",
      "test.txt");
  ASSERT_TRUE(entries) << entries.error();
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const auto& entry : *entries) pairs.emplace_back(entry.shorthand, entry.expansion);
  EXPECT_EQ(pairs, (std::vector<std::pair<std::string, std::string>>{{"btw", "by the way"},
                                                                     {" hi", " hello"},
                                                                     {"x", "y"},
                                                                     {"q", "a\tb"},
                                                                     {"n", ""},
                                                                     {"eq", "a = b"}}));
  // The quoted " hi" entry sits on the fourth line, after the comment and the blank line, so its
  // origin is test.txt:4.
  EXPECT_EQ((*entries)[1].origin, "test.txt:4");
}

TEST(DictionarySource, ParseErrorsNameTheLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  for (auto [text, error] :
       {Case{"ok = 1\nbtw by the way\n", "t:2: expected `shorthand = expansion`"},
        Case{"\"open = x\n", "t:1: shorthand: unterminated string"},
        Case{"a = \"x\" y\n", "t:1: text after the expansion"},
        Case{"\"\" = x\n", "t:1: empty shorthand"}}) {
    // Each error starts with name:line of the first bad line, so "t:2" points at the line with no
    // =.
    auto entries = parse_dictionary_source(text, "t");
    ASSERT_FALSE(entries) << text;
    EXPECT_EQ(entries.error(), error);
  }
}

TEST(DictionarySource, BuildsTheReversedDocument) {
  // Shorthands are stored reversed: "abc" becomes the path c, b, a, whose leaf key "o>" holds the
  // expansion. "ab" starts its own path at b.
  auto entries = *parse_dictionary_source("abc = xyz\nab = AB\n\" hi\" = \" hello\"\n", "t");
  auto document = build_tree_document(entries);
  ASSERT_TRUE(document) << document.error();
  EXPECT_EQ(document->dump(), R"({"longest_input_io":32,"root":{"c":{"b":{"a":{"o>":"xyz"}}},)"
                              R"("b":{"a":{"o>":"AB"}},"i":{"h":{" ":{"o>":" hello"}}}}})");
  std::vector<DictionaryEntry> long_one{{std::string(40, 'a'), "x", "t:1"}};
  // A 40-character shorthand needs a look-back of 41, one more than its length. These short ones
  // leave longest_input_io at 32.
  EXPECT_EQ(look_back_for(long_one), 41u);
}

TEST(DictionarySource, RefusesDuplicatesAndUnreachableShorthands) {
  struct Case {
    const char* text;
    const char* error;
  };
  for (auto [text, error] : {
           Case{"a = 1\nb = 2\na = 3\n", "t:3: shorthand \"a\" is defined already at t:1"},
           Case{"Btw = x\n",
                "t:1: shorthand \"Btw\" holds a capital, which the search reads as "
                "lower case"},
           Case{"\xC3\xA9t\xC3\xA9 = x\n",
                "t:1: shorthand \"\xC3\xA9t\xC3\xA9\" holds a character "
                "outside ASCII, which the search never reaches"},
           Case{"\"a\\tb\" = x\n",
                "t:1: shorthand \"a\\tb\" holds a control character such as a tab"},
           Case{"\" hi\" = hello\n",
                "t:1: shorthand \" hi\" starts with a space, so its "
                "expansion must start with one too"},
       }) {
    // Every text here parses, so the refusals come from build_tree_document alone. A duplicate
    // names both origins.
    auto document = build_tree_document(*parse_dictionary_source(text, "t"));
    ASSERT_FALSE(document) << text;
    EXPECT_EQ(document.error(), error);
  }
}

class ShippedDictionary : public ::testing::Test {
 protected:
  // Runs once for the suite, so every test shares the same entries and tree. A failed ASSERT here
  // leaves them empty.
  static void SetUpTestSuite() {
    auto read = read_dictionary_sources({kShippedDictionary});
    ASSERT_TRUE(read) << read.error();
    entries = *read;
    auto document = build_tree_document(entries);
    ASSERT_TRUE(document) << document.error();
    tree.load(std::move(*document));
    tree.shrink();
  }

  // Types `text` after the word «see», key by key, and answers the buffer.
  static std::string typed(const std::string& text) {
    // The word «see» comes first so that a shorthand starting with a space follows a word. Each
    // character of the string is sent as its own one-character key.
    TypingState state;
    for (char key : "see" + text) update_typing_buffer(std::string(1, key), tree, state);
    return state.typing_buffer;
  }

  // Static inline so that SetUpTestSuite can fill them without a definition elsewhere.
  static inline std::vector<DictionaryEntry> entries;
  static inline ReverseTree tree;
};

TEST_F(ShippedDictionary, IsAUsefulSetWithWordStartShorthands) {
  // At least 300 entries, at least 100 of which begin with a space.
  EXPECT_GE(entries.size(), 300u);
  auto leading = std::count_if(entries.begin(), entries.end(),
                               [](const auto& entry) { return entry.shorthand[0] == ' '; });
  EXPECT_GE(leading, 100);
}

TEST_F(ShippedDictionary, EveryShorthandExpandsWhenTyped) {
  // Also proves that no shorthand fires on the way to typing another one.
  for (const auto& entry : entries) {
    // A shorthand that begins with a space is typed as is, since its expansion starts with a space
    // too. Any other shorthand is typed after a space. So " hi" typed after «see» must yield "see
    // hello".
    bool leading = entry.shorthand[0] == ' ';
    auto expected = "see" + std::string(leading ? "" : " ") + entry.expansion;
    EXPECT_EQ(typed((leading ? "" : " ") + entry.shorthand), expected) << entry.origin;
  }
}

TEST_F(ShippedDictionary, CommonWordsTypeUnchanged) {
  std::ifstream list("/usr/share/dict/words");
  if (!list) GTEST_SKIP() << "no word list in /usr/share/dict/words";
  std::set<std::string> shorthands;
  for (const auto& entry : entries)
    shorthands.insert(entry.shorthand[0] == ' ' ? entry.shorthand.substr(1) : entry.shorthand);
  std::string word;
  std::size_t checked = 0;
  while (std::getline(list, word)) {
    // Names are left out, and so are the abbreviations the list itself holds.
    bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](unsigned char c) {
      return c < 0x80 && !(c >= 'A' && c <= 'Z');
    });
    // Skips words that are a shorthand, or a shorthand followed by two more characters. For a
    // one-letter word, size() - 2 wraps round, and substr then takes the whole word, repeating the
    // first check.
    if (!plain || shorthands.contains(word) || shorthands.contains(word.substr(0, word.size() - 2)))
      continue;
    ++checked;
    EXPECT_EQ(typed(" " + word), "see " + word);
  }
  // More than 50000 words must be checked, so a short word list cannot pass on a handful of words.
  EXPECT_GT(checked, 50000u);
}

}  // namespace
}  // namespace quorbelin
