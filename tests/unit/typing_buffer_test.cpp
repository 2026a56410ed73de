#include "engine/typing_buffer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace quorbelin {
namespace {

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
