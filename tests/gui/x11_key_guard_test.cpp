// The watch over the program's synthetic keys on a real X server (run under
// scripts/test-desktop.sh): keys that a killed program left down on XTest's keyboard are let
// go before the server's autorepeat would type them.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/input.hpp"
#include "platform/x11/x11_display.hpp"
#include "platform/x11/x11_xtest_devices.hpp"

namespace quorbelin::platform {
namespace {

using namespace std::chrono_literals;

// A program that starts the watch, presses keys through XTest and is killed holding them.
[[noreturn]] void press_and_die() {
  guard_synthetic_keys();
  x11::DisplayPtr display = x11::open_display();
  if (display) {
    for (KeySym key : {XK_Shift_R, XK_n})
      XTestFakeKeyEvent(display.get(), XKeysymToKeycode(display.get(), key), True, CurrentTime);
    XSync(display.get(), False);
  }
  raise(SIGKILL);
  _exit(1);
}

std::vector<std::uint8_t> keys_down_within(Display* display, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  std::vector<std::uint8_t> down = x11::xtest_keys_down(display);
  while (!down.empty() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(10ms);
    down = x11::xtest_keys_down(display);
  }
  return down;
}

TEST(X11KeyGuard, KeysAKilledProgramHeldAreLetGoBeforeTheyRepeat) {
  const pid_t program = fork();
  ASSERT_GE(program, 0);
  if (program == 0) press_and_die();
  int status = 0;
  ASSERT_EQ(waitpid(program, &status, 0), program);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  x11::DisplayPtr display = x11::open_display();
  ASSERT_TRUE(display);
  // The server's autorepeat starts after 660 ms by default.
  const std::vector<std::uint8_t> down = keys_down_within(display.get(), 300ms);
  EXPECT_TRUE(down.empty()) << down.size() << " keys still down on XTest's keyboard";
  for (std::uint8_t keycode : down) XTestFakeKeyEvent(display.get(), keycode, False, CurrentTime);
  XSync(display.get(), False);
}

}  // namespace
}  // namespace quorbelin::platform
