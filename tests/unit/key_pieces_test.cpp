#include "platform/key_pieces.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace quorbelin::platform {
namespace {

KeyStroke down(std::uint8_t keycode, unsigned long delay = 0) {
  return {keycode, true, delay};
}
KeyStroke up(std::uint8_t keycode) {
  return {keycode, false, 0};
}

// "s" is Shift, any other letter a key tapped; an upper-case letter is tapped under Shift.
std::vector<KeyStroke> typing(const std::string& text) {
  constexpr std::uint8_t kShift = 50;
  std::vector<KeyStroke> strokes;
  bool shifted = false;
  for (char c : text) {
    const bool upper = c >= 'A' && c <= 'Z';
    if (upper != shifted) strokes.push_back(upper ? down(kShift) : up(kShift));
    shifted = upper;
    const auto key = static_cast<std::uint8_t>(upper ? c - 'A' + 'a' : c);
    strokes.push_back(down(key));
    strokes.push_back(up(key));
  }
  if (shifted) strokes.push_back(up(kShift));
  return strokes;
}

// The burst's own keys down after the strokes, applied in order.
std::set<std::uint8_t> held_after(const std::vector<KeyStroke>& strokes) {
  std::set<std::uint8_t> down;
  for (const KeyStroke& stroke : strokes) {
    if (stroke.press)
      down.insert(stroke.keycode);
    else
      down.erase(stroke.keycode);
  }
  return down;
}

std::vector<KeyStroke> joined(const std::vector<KeyPiece>& pieces) {
  std::vector<KeyStroke> all;
  for (const KeyPiece& piece : pieces)
    all.insert(all.end(), piece.strokes.begin(), piece.strokes.end());
  return all;
}

TEST(KeyPieces, EveryPieceEndsWithNoKeyOfTheBurstDown) {
  // Lower case, capitals, and a run of capitals far longer than a piece.
  const std::string texts[] = {"abcdefghijklmnopqrstuvwxyz", "aBcDeFgHiJkLmNoP",
                               std::string(300, 'Q') + "abc" + std::string(40, 'Z') + "d"};
  for (const std::string& text : texts) {
    const auto strokes = typing(text);
    const auto pieces = cut_into_pieces(strokes, 10);
    ASSERT_GT(pieces.size(), 1u) << text;
    std::vector<KeyStroke> so_far;
    for (const KeyPiece& piece : pieces) {
      EXPECT_LE(piece.strokes.size(), 12u) << text;  // the piece, a lift and a press again
      so_far.insert(so_far.end(), piece.strokes.begin(), piece.strokes.end());
      EXPECT_TRUE(held_after(so_far).empty()) << text;
    }
    // The taps are the burst's own, in their order; only Shift gains lifts and presses.
    auto taps = [](const std::vector<KeyStroke>& all) {
      std::vector<KeyStroke> kept;
      for (const KeyStroke& stroke : all)
        if (stroke.keycode != 50) kept.push_back(stroke);
      return kept;
    };
    EXPECT_EQ(taps(joined(pieces)), taps(strokes)) << text;
  }
}

TEST(KeyPieces, AShiftHeldAcrossACutIsLiftedAndPressedAgain) {
  const auto strokes = typing("ABCDEF");  // Shift down, six taps, Shift up
  const auto pieces = cut_into_pieces(strokes, 6);
  ASSERT_EQ(pieces.size(), 3u);
  const std::vector<KeyStroke> first = {down(50), down('a'), up('a'), down('b'), up('b'), up(50)};
  EXPECT_EQ(pieces[0].strokes, first);
  EXPECT_EQ(pieces[1].strokes.front(), down(50));
  EXPECT_EQ(pieces[2].strokes.back(), up(50));
  // The lifts and presses again are the cut's own: each piece tells what it took of the burst.
  EXPECT_EQ(pieces[0].taken, 5u);
  EXPECT_EQ(pieces[1].taken, 6u);
  EXPECT_EQ(pieces[2].taken, 3u);
}

TEST(KeyPieces, APauseStartsAPieceAndWhatTheBurstLeavesDownStays) {
  // Backspaces, a pause before lifting the user's Shift, text, then that Shift put back.
  const std::vector<KeyStroke> strokes = {down(22),  up(22),  {50, false, 3},
                                          down('a'), up('a'), down(50)};
  const auto pieces = cut_into_pieces(strokes, 400);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].pause_ms, 0u);
  EXPECT_EQ(pieces[1].pause_ms, 3u);
  EXPECT_EQ(joined(pieces), strokes);
  EXPECT_EQ(held_after(joined(pieces)), std::set<std::uint8_t>{50});
}

}  // namespace
}  // namespace quorbelin::platform
