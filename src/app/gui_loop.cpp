#include "app/gui_loop.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Shared_Image.H>
#include <FL/x.H>
#undef Status  // Xlib's macro would hide the program's own Status type

#include <chrono>
#include <thread>

#include "base/gui_tasks.hpp"
#include "platform/desktop.hpp"
#include "ui/theme.hpp"

namespace quorbelin {

bool start_gui_toolkit() {
  if (Fl::lock() != 0) return false;
  // The toolkit's connection first: it puts in a handler of its own for a lost display as it
  // opens it, one that ends the process through exit() amid the other threads.
  fl_open_display();
  platform::end_process_when_display_lost();
  fl_register_images();
  Fl::scheme("base");
  apply_light_blue_theme();
  set_gui_wake([] { Fl::awake(); });
  return true;
}

void gui_loop_pass() {
  // One wait handles every pending wake-up at once, so of two tasks posted within one pass the
  // second would find its wake-up used up and wait for some unrelated event. While a task is
  // queued the loop therefore only handles what is pending and runs the task on this pass.
  // With no window shown the toolkit would not wait at all; handling what is pending keeps
  // timers and wake-up messages going then.
  if (gui_task_queued() || Fl::first_window() == nullptr)
    Fl::check();
  else
    Fl::wait();
  run_next_gui_task();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void run_gui_loop() {
  for (;;) gui_loop_pass();
}

}  // namespace quorbelin
