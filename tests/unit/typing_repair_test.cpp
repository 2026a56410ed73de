#include "engine/typing_repair.hpp"

#include <gtest/gtest.h>

#include "../support/characters.hpp"

namespace quorbelin {
namespace {

using platform::UserInputAmid;
using testing::characters;

// A burst that erases `erase` characters and then types `text`, one tap (two events) a
// character; the first `sent` events are out.
BurstRecord burst(std::size_t erase, const std::string& text, std::size_t sent) {
  BurstRecord record;
  record.erase_first = erase;
  for (std::size_t i = 0; i < erase; ++i) {
    record.effects.push_back({TypedEffect::Kind::backspace, {}});
    record.effects.push_back({});
  }
  for (std::string& character : characters(text)) {
    record.effects.push_back({TypedEffect::Kind::character, std::move(character)});
    record.effects.push_back({});
  }
  record.rounds.push_back({0, sent});
  return record;
}

UserInputAmid key(std::size_t after, const std::string& text) {
  return {after, text, true, false};
}

UserInputAmid backspace(std::size_t after) {
  UserInputAmid input;
  input.after_events = after;
  input.text = "\b";
  input.backspace = true;
  return input;
}

TEST(TypingRepair, TheScreenIsErasedBackToWhereItPartsFromTheWantedText) {
  struct Case {
    const char* what;
    BurstRecord record;
    std::vector<UserInputAmid> input;
    std::size_t erase;
    std::string type;
  };
  const Case cases[] = {
      {"nothing amid it", burst(0, "abcd", 8), {}, 0, ""},
      {"a key after the second character", burst(0, "abcd", 8), {key(4, "x")}, 3, "cdx"},
      {"two keys, the second later", burst(0, "abcd", 8), {key(2, "x"), key(6, "y")}, 5, "bcdxy"},
      {"a key after the last character", burst(0, "abcd", 8), {key(8, "x")}, 0, ""},
      // Only half of the text is out: the rest is typed after the repair, with the key last.
      {"half of it out", burst(0, "abcd", 4), {key(2, "x")}, 2, "bcdx"},
      // Landed before the Backspaces: they erased the key and one character less of the
      // shorthand, which goes now.
      {"a key before the Backspaces", burst(2, "ab", 8), {key(0, "x")}, 3, "abx"},
      // The user's Shift makes the burst's characters after it unknown.
      {"a Shift of the user's", burst(0, "abcd", 8), {{4, "", true, true}}, 2, "cd"},
      // The server dropped the burst's press of "b", or the user's of "x": neither typed.
      {"an own press lost", burst(0, "abcd", 8), {{2, "", false, false, true}}, 2, "bcd"},
      {"a key of the user's dropped",
       burst(0, "abcd", 8),
       {{4, "x", true, false, false, true}},
       0,
       "x"},
      // A Backspace erases as if typed after the text: its last character goes. The screen
      // shows "acd", "abxd" and "acxd" for the wanted "abc", "abcd" and "abcx".
      {"a Backspace amid the text", burst(0, "abcd", 8), {backspace(4)}, 2, "bc"},
      {"a Backspace after a key", burst(0, "abcd", 8), {key(4, "x"), backspace(6)}, 2, "cd"},
      {"a key after a Backspace", burst(0, "abcd", 8), {backspace(4), key(6, "x")}, 3, "bcx"},
      // Played back after the text, as a held keyboard's keys are: nothing to put right.
      {"a Backspace after the text", burst(0, "abcd", 8), {backspace(8)}, 0, ""},
      {"keys and a Backspace after the text",
       burst(0, "abcd", 8),
       {key(8, "x"), backspace(8), key(8, "y")},
       0,
       ""},
  };
  for (const Case& c : cases) {
    BurstRecord record = c.record;
    record.input = c.input;
    std::string text;
    for (const auto& effect : record.effects)
      if (effect.kind == TypedEffect::Kind::character) text += effect.character;
    ScreenFix fix = plan_screen_fix(record, wanted_characters(text, record.input));
    EXPECT_FALSE(fix.broken) << c.what;
    EXPECT_EQ(fix.erase, c.erase) << c.what;
    EXPECT_EQ(fix.type, c.type) << c.what;
  }
}

// Characters of several bytes take one Backspace each to erase again.
TEST(TypingRepair, TheFixErasesWholeCharacters) {
  struct Case {
    const char* what;
    BurstRecord record;
    std::vector<UserInputAmid> input;
    std::string wanted;  // the text, then the user's keys as if typed after it
    std::size_t erase;
    std::string type;
  };
  const Case cases[] = {
      {"a key before the last character",
       burst(0, "Caf\u00e9", 8),
       {key(6, "x")},
       "Caf\u00e9x",
       2,
       "\u00e9x"},
      {"a key before a character that upper-cases to two",
       burst(1, "Stra\u00dfe", 14),
       {key(10, "x")},
       "Stra\u00dfex",
       3,
       "\u00dfex"},
      {"a key after a euro sign", burst(0, "\u20ac 5", 6), {key(2, "x")}, "\u20ac 5x", 3, " 5x"},
      // The screen shows «Caé» for the wanted «Caf».
      {"a Backspace before the last character",
       burst(0, "Caf\u00e9", 8),
       {backspace(6)},
       "Caf",
       1,
       "f"},
      // The screen shows «!» for the wanted «👍».
      {"a Backspace after a four-byte character",
       burst(0, "\U0001F44D!", 4),
       {backspace(2)},
       "\U0001F44D",
       1,
       "\U0001F44D"},
  };
  for (const Case& c : cases) {
    BurstRecord record = c.record;
    record.input = c.input;
    ScreenFix fix = plan_screen_fix(record, characters(c.wanted));
    EXPECT_FALSE(fix.broken) << c.what;
    EXPECT_EQ(fix.erase, c.erase) << c.what;
    EXPECT_EQ(fix.type, c.type) << c.what;
  }
}

TEST(TypingRepair, WhatCannotBeKnownIsBroken) {
  BurstRecord record = burst(1, "ab", 6);
  std::vector<std::string> wanted = {"a", "b"};
  // A key that is not typing (a caret key, Return, a click), a focus change, the burst's keys
  // under a modifier, and a Backspace before the text that erased the user's own.
  UserInputAmid focus, modifier;
  focus.after_events = modifier.after_events = 2;
  focus.focus_change = true;
  modifier.modifier = true;
  for (const UserInputAmid& input :
       {UserInputAmid{2, "\r", false, false}, UserInputAmid{2, "", false, false}, focus, modifier,
        backspace(0)}) {
    record.input = {backspace(0), input};
    if (!input.backspace) record.input.erase(record.input.begin());
    EXPECT_TRUE(plan_screen_fix(record, wanted).broken) << input.text;
  }
  // Nothing to erase before the burst's Backspaces: they took text of the user's from before.
  record = burst(0, "", 0);
  record.effects = {{TypedEffect::Kind::backspace, {}}, {}};
  record.rounds = {{0, 2}};
  EXPECT_TRUE(plan_screen_fix(record, {}).broken);
}

TEST(TypingRepair, ASecondRoundFollowsWhereTheFirstWasCut) {
  // "abcd" with "x" after "ab", of which "abc" was out; the repair erased "c" and "x" and
  // typed "cdx", with a "y" after its "c".
  BurstRecord record = burst(0, "abcd", 6);
  record.input = {key(4, "x")};
  const std::size_t first = record.effects.size();
  for (const char* typed : {"\b", "\b", "c", "d", "x"}) {
    const bool erase = typed[0] == '\b';
    record.effects.push_back({erase ? TypedEffect::Kind::backspace : TypedEffect::Kind::character,
                              erase ? std::string() : std::string(typed)});
    record.effects.push_back({});
  }
  record.rounds.push_back({first, record.effects.size()});
  record.input.push_back(key(first + 6, "y"));
  ScreenFix fix = plan_screen_fix(record, {"a", "b", "c", "d", "x", "y"});
  EXPECT_FALSE(fix.broken);
  EXPECT_EQ(fix.erase, 3u);  // the screen is "abcydx"
  EXPECT_EQ(fix.type, "dxy");
}

}  // namespace
}  // namespace quorbelin
