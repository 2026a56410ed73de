/*
 * Checks process_input, which reads the whole typed buffer against a ReverseTree and a
 * TypingState. It answers with a Replacement, the text to type after clear_amount Backspaces, or
 * with nothing. Tree keys are characters taken backwards from the end of the buffer, "o>" holds a
 * shorthand's output, and the answer keeps the part the output shares with what was typed.
 * TypingState carries a pending sentence-start capital from call to call. The settings hook
 * decides whether a one-character buffer is capitalised.
 */
#include "engine/io_processor.hpp"

#include <gtest/gtest.h>

#include "engine/text_case.hpp"

namespace quorbelin {
namespace {

using json = nlohmann::ordered_json;

ReverseTree example_tree() {
  ReverseTree tree;
  // Paths spell shorthands backwards: w, t, b matches a buffer ending in "btw", and i, h, blank
  // matches one ending in " hi".
  tree.load(json::parse(R"({"longest_input_io": 10, "root": {
      "w": {"t": {"b": {"o>": "by the way"}}, "o": {"w": {"o>": "$0!"}}},
      "i": {"h": {" ": {"o>": " hello"}}},
      "z": {"z": {"o>": "zz"}}}})"));
  return tree;
}

class ProcessInput : public ::testing::Test {
 protected:
  void TearDown() override { set_setting_reader(nullptr); }

  void context_buffer(bool on) {
    // Answers true only for context_buffer and only while on; TearDown removes the hook again.
    set_setting_reader([on](const std::string& key) { return on && key == "context_buffer"; });
  }

  ReverseTree tree = example_tree();
  TypingState state;
};

TEST_F(ProcessInput, ReplacesTheShorthandFromTheFirstChangedCharacter) {
  // "btw" becomes "by the way": the shared "b" stays, two characters go and "y the way" is typed.
  // " hi" to " hello" keeps " h" and erases one character.
  EXPECT_EQ(process_input("see btw", tree, state), (Replacement{"y the way", 2}));
  EXPECT_EQ(process_input("say hi", tree, state), (Replacement{"ello", 1}));
  EXPECT_EQ(process_input("wow", tree, state), (Replacement{"!", 0}));
}

TEST_F(ProcessInput, UnchangedTextGivesNone) {
  // The path z, z matches the end of "jazz"; "see bt" completes no path.
  EXPECT_EQ(process_input("jazz", tree, state), std::nullopt);  // output equals input
  EXPECT_EQ(process_input("see bt", tree, state), std::nullopt);
}

TEST_F(ProcessInput, EmptyTreeNeverReplacesNotEvenCapitals) {
  ReverseTree empty;
  context_buffer(true);
  EXPECT_EQ(process_input("h", empty, state), std::nullopt);
  EXPECT_EQ(process_input("word^", empty, state), std::nullopt);
}

TEST_F(ProcessInput, PrefixEndsOnACharacterBoundaryAndBackspacesCountCharacters) {
  struct Case {
    const char* buffer;
    Replacement expected;
  };
  // Backspaces count characters, not bytes. "Résumé^" keeps the R and erases the six characters
  // after it, and "é^" is three bytes yet takes two Backspaces.
  for (auto [buffer, expected] : {
           // «é» and «É», «è» and «È» start with the same byte C3, yet the whole character is
           // erased, with one Backspace, and typed again.
           Case{"\u00e9^", {"\u00c9 ", 2}},
           Case{"\u00e8^", {"\u00c8 ", 2}},
           Case{"r\u00e9sum\u00e9^", {"R\u00e9sum\u00e9 ", 7}},
           Case{"R\u00e9sum\u00e9^", {"\u00c9SUM\u00c9 ", 6}},
           Case{"Stra\u00dfe^", {"TRASSE ", 6}},
           Case{"na\u00efve^", {"Na\u00efve ", 6}},
           Case{"x\U0001F44D^", {"X\U0001F44D ", 3}},
       }) {
    EXPECT_EQ(process_input(buffer, tree, state), expected) << buffer;
  }
}

TEST_F(ProcessInput, InvalidBytesReadAsReplacementCharacters) {
  // A cut character before the shorthand decodes as U+FFFD (3 bytes) and is kept.
  EXPECT_EQ(process_input("\xA9 btw", tree, state), (Replacement{"y the way", 2}));
  ReverseTree tree;
  tree.load(json::parse(R"({"longest_input_io": 3, "root": {"x": {"o>": "y"}}})"));
  // A lead byte followed by x is cut as well; only the x is erased, with one Backspace.
  EXPECT_EQ(process_input("\xC3x", tree, state), (Replacement{"y", 1}));
}

TEST_F(ProcessInput, SentenceStartCapitalAfterFullStopAndBlanks) {
  std::string buffer;
  std::vector<std::optional<Replacement>> answers;
  for (char key : std::string("end. n")) {
    // Each key is fed together with the whole buffer so far, as typing would do.
    buffer += key;
    answers.push_back(process_input(buffer, tree, state));
  }
  for (int i = 0; i < 5; ++i) EXPECT_EQ(answers[i], std::nullopt) << i;
  // The blank after the full stop keeps the capital pending until the letter, which gets one
  // Backspace and its capital.
  EXPECT_EQ(answers[5], (Replacement{"N", 1}));
  EXPECT_FALSE(state.capitalize_pending);
}

TEST_F(ProcessInput, CapitalWithoutBlankAndAfterEachSentenceEnd) {
  for (const char* buffer : {"e.g", "why?x", "wow!\t\ty"}) {
    TypingState fresh;
    std::string text(buffer);
    // The call on the text without its last key records the sentence end in fresh.
    process_input(text.substr(0, text.size() - 1), tree, fresh);
    auto answer = process_input(text, tree, fresh);
    ASSERT_TRUE(answer) << buffer;
    EXPECT_EQ(answer->clear_amount, 1u);
    // The keys are ASCII lowercase, so subtracting 'a' and adding 'A' gives the expected capital.
    EXPECT_EQ(answer->new_text, std::string(1, static_cast<char>(text.back() - 'a' + 'A')));
  }
}

TEST_F(ProcessInput, FirstByteIsNeverExamined) {
  EXPECT_EQ(process_input(".", tree, state), std::nullopt);
  // A full stop as the only earlier byte arms no capital.
  EXPECT_EQ(process_input(".h", tree, state), std::nullopt);
}

TEST_F(ProcessInput, ContextBufferCapitalisesTheFirstKey) {
  context_buffer(true);
  EXPECT_EQ(process_input("h", tree, state), (Replacement{"H", 1}));
  TypingState fresh;
  // A single blank is not capitalised, but it leaves a capital pending, with the blank as its
  // trigger.
  EXPECT_EQ(process_input(" ", tree, fresh), std::nullopt);
  EXPECT_TRUE(fresh.capitalize_pending);
  EXPECT_EQ(fresh.capitalize_trigger, ' ');
  EXPECT_EQ(process_input(" h", tree, fresh), (Replacement{"H", 1}));
  // A first key of several bytes is the buffer's one character as well.
  TypingState accented;
  EXPECT_EQ(process_input("\u00e9", tree, accented), (Replacement{"\u00c9", 1}));
  context_buffer(false);
  TypingState off;
  EXPECT_EQ(process_input("h", tree, off), std::nullopt);
}

TEST_F(ProcessInput, CapitalOnAKeyOfSeveralBytes) {
  for (const char* key : {"\u00e9", "\u00df", "\U00010428"}) {
    TypingState fresh;
    const std::string sentence = "Caf\u00e9. ";
    EXPECT_EQ(process_input(sentence, tree, fresh), std::nullopt);
    // The accented, sharp-s and four-byte keys each count as one character, and upper_full gives
    // the capital expected for each.
    auto answer = process_input(sentence + key, tree, fresh);
    ASSERT_TRUE(answer) << key;
    EXPECT_EQ(*answer, (Replacement{upper_full(key), 1})) << key;
  }
}

TEST_F(ProcessInput, CapitalAppliesAfterTheShorthand) {
  ReverseTree tree;
  tree.load(json::parse(R"({"longest_input_io": 5, "root": {"u": {"?": {"o>": "? you"}}}})"));
  // The question mark arms a capital. The shorthand output then replaces only the "u", keeping the
  // "?" it shares.
  EXPECT_EQ(process_input("ok?", tree, state), std::nullopt);
  EXPECT_TRUE(state.capitalize_pending);
  EXPECT_EQ(process_input("ok?u", tree, state), (Replacement{" yoU", 1}));
}

// Typed key by key: a «Word. digit» or a tab-separated «1, 000» before a shorthand does not
// keep it from expanding, and the number rule still joins what it applies to.
TEST_F(ProcessInput, NumberRuleLeavesTheNextShorthandAlone) {
  struct Case {
    const char* typed;
    Replacement last;
  };
  for (auto [typed, last] :
       {Case{"see Fig. 3 btw", {"y the way", 2}}, Case{"1,\t000\tbtw", {"y the way", 2}},
        Case{"pi\t3.\t14\tbtw", {"y the way", 2}}, Case{"pi 3. 1", {"1", 2}},
        Case{"page. 5", {" .5", 3}}}) {
    TypingState fresh;
    std::string text(typed), buffer;
    std::optional<Replacement> answer;
    // Only the answer to the last key is checked; quoted_text keeps the tabs readable in a failure
    // message.
    for (char key : text) answer = process_input(buffer += key, tree, fresh);
    EXPECT_EQ(answer, last) << quoted_text(text);
  }
}

}  // namespace
}  // namespace quorbelin
