#include "engine/typing_buffer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "../support/characters.hpp"

namespace quorbelin {
namespace {

using testing::characters;
using json = nlohmann::ordered_json;

ReverseTree tree_with(const std::string& root) {
  ReverseTree tree;
  tree.load(json::parse(R"({"longest_input_io": 10, "root": )" + root + "}"));
  return tree;
}

std::optional<Replacement> type_keys(const std::string& keys, const ReverseTree& tree,
                                     TypingState& state) {
  std::optional<Replacement> last;
  for (char key : keys) last = update_typing_buffer(std::string(1, key), tree, state);
  return last;
}

TEST(TypingBuffer, ReplacementBringsTheBufferInLineWithTheScreen) {
  auto tree = tree_with(R"({"w": {"t": {"b": {"o>": "by the way"}}}})");
  TypingState state;
  EXPECT_EQ(type_keys("see btw", tree, state), (Replacement{"y the way", 2}));
  EXPECT_EQ(state.typing_buffer, "see by the way");
  EXPECT_EQ(type_keys("!", tree, state), std::nullopt);
  EXPECT_EQ(state.typing_buffer, "see by the way!");
}

// What the application shows, a character a cell: the keys as typed, and each replacement as
// the key handling sends it, a Backspace erasing one cell.
struct Screen {
  std::vector<std::string> cells;

  void type(std::string_view text) {
    for (std::string& character : characters(text)) cells.push_back(std::move(character));
  }
  // False when the Backspaces would erase more than the keys typed.
  bool apply(const Replacement& replacement) {
    if (replacement.clear_amount > cells.size()) return false;
    cells.resize(cells.size() - replacement.clear_amount);
    type(replacement.new_text);
    return true;
  }
  std::string text() const {
    std::string joined;
    for (const std::string& cell : cells) joined += cell;
    return joined;
  }
};

// Characters of several bytes before and in a replacement, typed by the user (one key a
// character) or by an expansion: the Backspaces erase just the replaced text on the screen,
// and the buffer holds what the screen shows.
TEST(TypingBuffer, BackspacesEraseTheCharactersTheScreenShows) {
  auto tree = tree_with(R"({"f": {"c": {"o>": "Caf\u00e9"}},
                            "m": {"s": {"r": {"o>": "r\u00e9sum\u00e9"}}},
                            "v": {"n": {"o>": "na\u00efve"}},
                            "u": {"e": {"o>": "\u20ac 5"}},
                            "k": {"o": {"o>": "\ud83d\udc4d"}}})");
  struct Case {
    const char* what;
    const char* keys;
    std::string screen;
    std::size_t last_backspaces;
  };
  const Case cases[] = {
      {"a capital after an expanded word", "cf. n", "Caf\u00e9. N", 1},
      {"the caret capitalises an expanded word", "rsm^", "R\u00e9sum\u00e9 ", 7},
      {"and then upper-cases it", "rsm^^", "R\u00c9SUM\u00c9 ", 7},
      {"the caret over typed keys", "R\u00e9sum\u00e9^", "R\u00c9SUM\u00c9 ", 6},
      {"a character that upper-cases to two", "Stra\u00dfe^", "STRASSE ", 6},
      {"a diaeresis", "nv^", "Na\u00efve ", 6},
      {"a grave accent sharing its first byte with the capital", "\u00e8^", "\u00c8 ", 2},
      {"a four-byte character", "xok^", "X\U0001F44D ", 3},
      {"a shorthand after a euro sign", "eu ok", "\u20ac 5 \U0001F44D", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TypingState state;
    Screen screen;
    std::optional<Replacement> last;
    for (const std::string& key : characters(c.keys)) {
      screen.type(key);
      last = update_typing_buffer(key, tree, state);
      if (last) {
        ASSERT_TRUE(screen.apply(*last));
      }
    }
    ASSERT_TRUE(last);
    EXPECT_EQ(last->clear_amount, c.last_backspaces);
    EXPECT_EQ(screen.text(), c.screen);
    EXPECT_EQ(state.typing_buffer, c.screen);
  }
}

TEST(TypingBuffer, ContextBufferCapitalisesIntoTheBuffer) {
  set_setting_reader([](const std::string& key) { return key == "context_buffer"; });
  auto tree = tree_with("{}");
  TypingState state;
  EXPECT_EQ(update_typing_buffer("h", tree, state), (Replacement{"H", 1}));
  EXPECT_EQ(state.typing_buffer, "H");
  set_setting_reader(nullptr);
}

TEST(TypingBuffer, CutDropsThe301FirstBytesAtFiveHundred) {
  // «zq» becomes «zqq»: each replacement grows the buffer by one byte.
  auto tree = tree_with(R"({"q": {"z": {"o>": "zqq"}}})");
  struct Case {
    std::size_t before;
    std::size_t after;
  };
  for (auto [before, after] : {Case{496, 499}, Case{497, 199}}) {
    TypingState state;
    state.typing_buffer = std::string(before, 'a');
    type_keys("zq", tree, state);
    EXPECT_EQ(state.typing_buffer.size(), after) << before;
    EXPECT_TRUE(state.typing_buffer.ends_with("zqq"));
  }
  // A character that the 301st byte begins goes whole: no part of it is left behind.
  TypingState state;
  state.typing_buffer = std::string(300, 'a') + "\u00e9" + std::string(195, 'a');
  type_keys("zq", tree, state);
  EXPECT_EQ(state.typing_buffer, std::string(195, 'a') + "zqq");
}

TEST(TypingBuffer, NoReplacementKeepsGrowing) {
  auto tree = tree_with("{}");
  TypingState state;
  state.typing_buffer = std::string(600, 'a');
  EXPECT_EQ(update_typing_buffer("b", tree, state), std::nullopt);
  EXPECT_EQ(state.typing_buffer.size(), 601u);
}

TEST(TypingBuffer, ResetEmptiesTheBufferAndKeepsTheTrigger) {
  with_typing_state([](TypingState& state) {
    state.typing_buffer = "abc.";
    state.capitalize_pending = true;
    state.capitalize_trigger = '.';
  });
  reset_typing_state();
  with_typing_state([](TypingState& state) {
    EXPECT_TRUE(state.typing_buffer.empty());
    EXPECT_FALSE(state.capitalize_pending);
    EXPECT_EQ(state.capitalize_trigger, '.');
  });
}

// A typist on the process-wide state and dictionary, with resets and readers racing it: every
// answer is one the dictionary can give from some stretch of the typed keys, the buffer only
// ever holds typed or expanded text, and afterwards a shorthand still expands as it should.
TEST(TypingBuffer, ProcessWideStateIsSafeAcrossThreads) {
  shorthand_tree() = tree_with(R"({"w": {"t": {"b": {"o>": "by the way"}},
                                         "m": {"o": {"o>": "on my way"}}}})");
  reset_typing_state();
  const std::string keys = "btw omw. so ";
  std::vector<std::optional<Replacement>> answers;
  std::thread typist([&] {
    for (int round = 0; round < 300; ++round)
      for (char key : keys) answers.push_back(update_typing_buffer(std::string(1, key)));
  });
  std::thread reader([] {
    for (int i = 0; i < 2000; ++i) {
      with_typing_state([](TypingState& state) {
        EXPECT_EQ(state.typing_buffer.find_first_not_of("abehmnostwyS. "), std::string::npos)
            << state.typing_buffer;
      });
    }
  });
  for (int i = 0; i < 300; ++i) reset_typing_state();
  typist.join();
  reader.join();

  const std::vector<Replacement> possible = {{"y the way", 2}, {"n my way", 2}, {"S", 1}};
  std::size_t expanded = 0;
  for (const auto& answer : answers) {
    if (!answer) continue;
    ++expanded;
    EXPECT_NE(std::find(possible.begin(), possible.end(), *answer), possible.end())
        << quoted_text(answer->new_text) << " " << answer->clear_amount;
  }
  EXPECT_GT(expanded, 0u);
  std::optional<Replacement> last;
  for (char key : std::string(" btw")) last = update_typing_buffer(std::string(1, key));
  EXPECT_EQ(last, (Replacement{"y the way", 2}));
  with_typing_state(
      [](TypingState& state) { EXPECT_TRUE(state.typing_buffer.ends_with(" by the way")); });
  reset_typing_state();
  shorthand_tree() = ReverseTree{};
}

}  // namespace
}  // namespace quorbelin
