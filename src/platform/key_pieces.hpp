#pragma once
// Cutting a burst of synthetic key events into pieces that are each sent in one go. A
// piece never ends with a key of the burst's own still down: a program stopped or killed
// between two pieces, or one that waits for anything there, must leave no key held, or the
// server's autorepeat would type it into the application until another key is pressed.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorbelin::platform {

/// One synthetic key event by keycode; `delay_ms` holds it back after the event before it.
struct KeyStroke {
  std::uint8_t keycode = 0;
  bool press = false;
  unsigned long delay_ms = 0;
  std::size_t origin = 0;  ///< the caller's number for the event it stands for
  friend bool operator==(const KeyStroke&, const KeyStroke&) = default;
};

/// A piece of a burst: sent after its pause, all at once.
struct KeyPiece {
  unsigned long pause_ms = 0;
  std::vector<KeyStroke> strokes;
  std::size_t taken = 0;  ///< how many of the strokes given to the cut it carries, in their order
};

/// Cuts `strokes` into pieces of at most `max_strokes` events of the burst plus the few
/// it adds: a piece ends before a pause, and otherwise between two of the caller's events
/// (strokes of different origins) where none of the burst's keys is down, as late as it
/// can; an event is never split, so once a piece is out, every event up to its last
/// stroke's origin is. Where a key stays down longer than a piece (Shift over a long run of
/// capitals), the piece releases it at its end and the next presses it again first; such
/// added events carry the origin of the event beside them.
/// What the burst's last event leaves down stays down.
std::vector<KeyPiece> cut_into_pieces(const std::vector<KeyStroke>& strokes,
                                      std::size_t max_strokes);

}  // namespace quorbelin::platform
