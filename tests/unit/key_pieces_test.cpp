#include "platform/key_pieces.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace quorbelin::platform {
namespace {

// A key event as part of the caller's event numbered `origin`.
KeyStroke down(std::uint8_t keycode, std::size_t origin, unsigned long delay = 0) {
  return {keycode, true, delay, origin};
}
KeyStroke up(std::uint8_t keycode, std::size_t origin) {
  return {keycode, false, 0, origin};
}

// Each character an event of its own, as the sender queues it: a letter tapped, an upper-case
// one under Shift, which the character that needs it pressed or let go of first. The last
// character lets go of a Shift still down.
std::vector<KeyStroke> typing(const std::string& text) {
  constexpr std::uint8_t kShift = 50;
  std::vector<KeyStroke> strokes;
  bool shifted = false;
  for (std::size_t event = 0; event < text.size(); ++event) {
    const char c = text[event];
    const bool upper = c >= 'A' && c <= 'Z';
    if (upper != shifted) strokes.push_back(upper ? down(kShift, event) : up(kShift, event));
    shifted = upper;
    const auto key = static_cast<std::uint8_t>(upper ? c - 'A' + 'a' : c);
    strokes.push_back(down(key, event));
    strokes.push_back(up(key, event));
  }
  if (shifted) strokes.push_back(up(kShift, text.size() - 1));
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
    for (std::size_t i = 1; i < pieces.size(); ++i)
      EXPECT_LT(pieces[i - 1].strokes.back().origin, pieces[i].strokes.front().origin) << text;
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

TEST(KeyPieces, APieceEndsOnlyWhereTheNextEventBegins) {
  // The latest point with no key down comes amid an event: after the Shift release that lets
  // a small letter follow a capital, after the release of a key down from before that is
  // pressed again. A piece cut there would count that event as out while its press is not.
  struct Case {
    const char* what;
    std::vector<KeyStroke> strokes;
    std::size_t max_strokes;
    std::size_t first_piece;  // its strokes
  };
  const Case cases[] = {
      {"a Shift let go of for the small letter after a capital", typing("aBc"), 6, 2},
      {"a key down from before, let go of to be pressed again",
       {down('a', 0), up('a', 0), up('x', 1), down('x', 1), up('x', 1)},
       3,
       2},
      {"an event longer than a piece",
       {up(50, 0), up('x', 0), down('x', 0), up('x', 0), down('y', 1), up('y', 1)},
       2,
       4},
  };
  for (const Case& c : cases) {
    const auto pieces = cut_into_pieces(c.strokes, c.max_strokes);
    ASSERT_GT(pieces.size(), 1u) << c.what;
    EXPECT_EQ(pieces[0].strokes.size(), c.first_piece) << c.what;
    for (std::size_t i = 1; i < pieces.size(); ++i)
      EXPECT_LT(pieces[i - 1].strokes.back().origin, pieces[i].strokes.front().origin) << c.what;
    EXPECT_EQ(joined(pieces), c.strokes) << c.what;
  }
}

TEST(KeyPieces, AShiftHeldAcrossACutIsLiftedAndPressedAgain) {
  const auto strokes = typing("ABCDEF");  // Shift down, six taps, Shift up
  const auto pieces = cut_into_pieces(strokes, 6);
  ASSERT_EQ(pieces.size(), 3u);
  const std::vector<KeyStroke> first = {down(50, 0),  down('a', 0), up('a', 0),
                                        down('b', 1), up('b', 1),   up(50, 1)};
  EXPECT_EQ(pieces[0].strokes, first);
  EXPECT_EQ(pieces[1].strokes.front(), down(50, 2));
  EXPECT_EQ(pieces[2].strokes.back(), up(50, 5));
  // The lifts and presses again are the cut's own: each piece tells what it took of the burst.
  EXPECT_EQ(pieces[0].taken, 5u);
  EXPECT_EQ(pieces[1].taken, 6u);
  EXPECT_EQ(pieces[2].taken, 3u);
}

TEST(KeyPieces, APauseStartsAPieceAndWhatTheBurstLeavesDownStays) {
  // Backspaces, a pause before lifting the user's Shift, text, then that Shift put back.
  const std::vector<KeyStroke> strokes = {down(22, 0),  up(22, 1),  {50, false, 3, 2},
                                          down('a', 3), up('a', 3), down(50, 4)};
  const auto pieces = cut_into_pieces(strokes, 400);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].pause_ms, 0u);
  EXPECT_EQ(pieces[1].pause_ms, 3u);
  EXPECT_EQ(joined(pieces), strokes);
  EXPECT_EQ(held_after(joined(pieces)), std::set<std::uint8_t>{50});
}

}  // namespace
}  // namespace quorbelin::platform
