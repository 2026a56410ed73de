#include "platform/key_pieces.hpp"

#include <algorithm>

namespace quorbelin::platform {
namespace {

// The burst's own keys down, in the order they went down.
struct DownKeys {
  std::vector<std::uint8_t> keys;

  void apply(const KeyStroke& stroke) {
    auto at = std::find(keys.begin(), keys.end(), stroke.keycode);
    if (stroke.press && at == keys.end()) keys.push_back(stroke.keycode);
    if (!stroke.press && at != keys.end()) keys.erase(at);
  }
};

// Ends `piece` with the release of every key still down (the last pressed first) and
// returns the presses that put them back, in their order.
std::vector<KeyStroke> lift_held_keys(KeyPiece& piece, const DownKeys& down,
                                      std::size_t next_origin) {
  std::vector<KeyStroke> again;
  const std::size_t last_origin = piece.strokes.back().origin;
  for (auto key = down.keys.rbegin(); key != down.keys.rend(); ++key)
    piece.strokes.push_back({*key, false, 0, last_origin});
  for (std::uint8_t key : down.keys) again.push_back({key, true, 0, next_origin});
  return again;
}

// Whether the caller's next event begins at `at` (or the strokes end there). A piece ends only
// there: its sender counts every event of a piece as out once the piece is, and the keys of
// others that land between two pieces as typed after them. A piece cut after the release of a
// Shift that the next character let go of would count that character as typed before it is.
bool starts_event(const std::vector<KeyStroke>& strokes, std::size_t at) {
  return at == strokes.size() || strokes[at].origin != strokes[at - 1].origin;
}

}  // namespace

std::vector<KeyPiece> cut_into_pieces(const std::vector<KeyStroke>& strokes,
                                      std::size_t max_strokes) {
  std::vector<KeyPiece> pieces;
  DownKeys down;
  std::size_t from = 0;
  while (from < strokes.size()) {
    KeyPiece piece;
    piece.pause_ms = strokes[from].delay_ms;
    // Keys left down by the piece before are pressed again first.
    std::vector<KeyStroke> again;
    if (!pieces.empty() && !down.keys.empty())
      again = lift_held_keys(pieces.back(), down, strokes[from].origin);
    piece.strokes = again;
    // The longest run that fits, and within it the last point between two events with the
    // fewest keys down: none where there is such a point, else only those held long (a tap is
    // never cut in two, as pressing it again would type it twice). An event longer than a
    // piece makes the piece longer.
    DownKeys scan = down;
    std::size_t to = from, best = from;
    DownKeys at_best = down;
    while (to < strokes.size() && (to - from < max_strokes || best == from) &&
           (to == from || strokes[to].delay_ms == 0)) {
      scan.apply(strokes[to++]);
      if (!starts_event(strokes, to)) continue;
      if (best == from || scan.keys.size() <= at_best.keys.size()) {
        best = to;
        at_best = scan;
      }
    }
    const bool ends_burst_or_pause = to == strokes.size() || strokes[to].delay_ms != 0;
    if (!ends_burst_or_pause) {
      to = best;
      scan = at_best;
    }
    piece.strokes.insert(piece.strokes.end(), strokes.begin() + static_cast<std::ptrdiff_t>(from),
                         strokes.begin() + static_cast<std::ptrdiff_t>(to));
    piece.taken = to - from;
    down = scan;
    pieces.push_back(std::move(piece));
    from = to;
  }
  return pieces;
}

}  // namespace quorbelin::platform
