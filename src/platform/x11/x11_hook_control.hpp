#pragma once
// Test control of the X11 hook: the program runs it for the life of the process, tests
// end it to join their hook thread.

#include <chrono>

namespace quorbelin::platform::x11 {

/// Waits until a hook started on another thread records events; false after the timeout.
bool wait_for_input_hook(std::chrono::milliseconds timeout);

/// Makes a running `run_input_hook` return (with success) soon after.
void stop_input_hook();

}  // namespace quorbelin::platform::x11
