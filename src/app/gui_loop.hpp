#pragma once
// The GUI thread's side: starting the toolkit and the loop that runs the posted GUI tasks.

namespace quorbelin {

/// Starts the toolkit on the calling thread, which becomes the GUI thread: its global lock
/// (held from now on except while waiting for events), the image formats, the "base" scheme
/// and then the light-blue theme, and the wake-up of the GUI loop for posted tasks. Returns
/// false when the toolkit has no thread support.
bool start_gui_toolkit();

/// One pass of the GUI loop: handle the toolkit's events, run at most one posted task, pause
/// 5 ms.
void gui_loop_pass();

/// Runs the GUI loop for the rest of the process's life.
[[noreturn]] void run_gui_loop();

}  // namespace quorbelin
