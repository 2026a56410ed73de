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

// A program that starts the watch, presses keys through XTest and tells `pressed`; then it
// kills itself holding them, or lives on holding them until it is killed.
[[noreturn]] void press_and_hold(int pressed, bool die_at_once) {
  guard_synthetic_keys();
  x11::DisplayPtr display = x11::open_display();
  if (display) {
    for (KeySym key : {XK_Shift_R, XK_n})
      XTestFakeKeyEvent(display.get(), XKeysymToKeycode(display.get(), key), True, CurrentTime);
    XSync(display.get(), False);
  }
  (void)!write(pressed, "p", 1);
  if (die_at_once) raise(SIGKILL);
  for (;;) pause();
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

void let_go(Display* display, const std::vector<std::uint8_t>& keys) {
  for (std::uint8_t keycode : keys) XTestFakeKeyEvent(display, keycode, False, CurrentTime);
  XSync(display, False);
}

// Starts the program and waits until it has pressed its keys.
pid_t start_program(bool die_at_once) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return -1;
  const pid_t program = fork();
  if (program == 0) {
    close(pipe_ends[0]);
    press_and_hold(pipe_ends[1], die_at_once);
  }
  close(pipe_ends[1]);
  char told = 0;
  (void)!read(pipe_ends[0], &told, 1);
  close(pipe_ends[0]);
  return program;
}

TEST(X11KeyGuard, KeysAKilledProgramHeldAreLetGoBeforeTheyRepeat) {
  x11::DisplayPtr display = x11::open_display();
  ASSERT_TRUE(display);
  // The living program first: a watch goes on letting go of keys for a while after its end.
  for (bool die_at_once : {false, true}) {
    const pid_t program = start_program(die_at_once);
    ASSERT_GT(program, 0);
    if (!die_at_once) {
      // Past the watch's rounds after an end: a living program's keys are its own to let go.
      std::this_thread::sleep_for(400ms);
      const std::vector<std::uint8_t> held = x11::xtest_keys_down(display.get());
      EXPECT_EQ(held.size(), 2u) << "the watch let go of a living program's keys";
      kill(program, SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(program, &status, 0), program);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // The server's autorepeat starts after 660 ms by default.
    const std::vector<std::uint8_t> down = keys_down_within(display.get(), 300ms);
    EXPECT_TRUE(down.empty()) << down.size() << " keys still down on XTest's keyboard ("
                              << (die_at_once ? "killed at once" : "killed later") << ")";
    let_go(display.get(), down);
  }
}

}  // namespace
}  // namespace quorbelin::platform
