#pragma once
// Test control of the X11 hook: the program runs it for the life of the process, tests
// end it to join their hook thread.

#include <chrono>

namespace quorbelin::platform::x11 {

/// Waits until a hook started on another thread records events; false after the timeout.
bool wait_for_input_hook(std::chrono::milliseconds timeout);

/// Makes a running `run_input_hook` return (with success), and waits (up to ten seconds)
/// until it has closed its connections.
void stop_input_hook();

/// Whether a burst's pieces are sent inside a grab of the server (they are unless told
/// otherwise). Every key of a test comes from a client, which a grab keeps out from amid a
/// piece; a test turns it off to stand in for a keyboard's own keys, which a grab cannot
/// keep out.
void hold_server_for_bursts(bool hold);

}  // namespace quorbelin::platform::x11
