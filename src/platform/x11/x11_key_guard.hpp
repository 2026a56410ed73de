#pragma once
// What the key watch that guard_synthetic_keys starts needs to know of the running program.

#include <cstdint>

#include "platform/x11/x11_display.hpp"

namespace quorbelin::platform::x11 {

/// Tells the watch that the sender's connection, which owns `window`, holds the user's
/// keyboards, or the server; 0: it holds neither. The watch ends that connection once the
/// program has been stopped (a debugger, SIGSTOP) for `kStoppedHoldBoundMs` while holding
/// them, so that the server lets go of them; the program ends when it goes on. Does nothing
/// without a watch.
void note_keyboards_held(Window window);

/// Tells the watch that the sender holds the server (while the hook catches up, before a
/// piece) or has let go of it. A program stopped by a signal while holding it is let go on by
/// the watch at once; on the let-go that follows it stops itself again, as it was meant to be.
void note_server_held(bool held);

/// Tells the watch of a key event that the sender makes on XTest's keyboard, before it goes
/// out: a press makes the key the program's own, to be let go of at the program's end; a
/// release ends that, once the server has had time to carry it out. A key that a burst leaves
/// down for the one who holds it (a Shift put back) is told as let go of: it is the holder's.
/// Does nothing without a watch.
void note_own_key(std::uint8_t keycode, bool down);

/// How long a stopped program may keep the user's keyboards held.
inline constexpr int kStoppedHoldBoundMs = 3000;

}  // namespace quorbelin::platform::x11
