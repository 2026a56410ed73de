// The end of the program when its X server goes away.
//
// Each thread of the program that speaks to the server has a connection of its own (the GUI
// toolkit's, the tray's, the hook's, the sender's, the window sensor's), and a server that
// dies is noticed on several of them at about the same moment. Xlib's default answer, exit(),
// on two threads at once runs the process's exit handlers and static destructors twice and
// side by side, while the other threads still use what they tear down: a crash. So the first
// thread that notices ends the process at once, with nothing torn down, and every other one
// waits for that end. Nothing else has to run at the end: the kernel lets go of the instance
// lock, the database's journal keeps it whole, and the key watch sees the program's end by its
// pipe.

#include "platform/x11/x11_display_loss.hpp"

#include <unistd.h>

#include <atomic>

#include "base/debug_log.hpp"
#include "base/process_exit.hpp"
#include "platform/desktop.hpp"
#include "platform/x11/x11_display.hpp"

namespace quorbelin::platform {
namespace x11 {

void end_for_lost_display() {
  static std::atomic_flag ending;
  if (!ending.test_and_set()) {
    debug_log("Lost the connection to the X server");
    end_process(1);
  }
  for (;;) pause();
}

void end_if_connection_lost(xcb_connection_t* connection) {
  if (xcb_connection_has_error(connection) != 0) end_for_lost_display();
}

}  // namespace x11

namespace {

// Xlib calls it for every connection of the process, on the thread that found the loss.
int on_lost_connection(Display*) {
  x11::end_for_lost_display();
}

}  // namespace

void end_process_when_display_lost() {
  XSetIOErrorHandler(on_lost_connection);
}

}  // namespace quorbelin::platform
