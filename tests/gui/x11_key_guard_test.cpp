// The watch over the program's synthetic keys on a real X server (run under
// scripts/test-desktop.sh): keys that a killed program left down on XTest's keyboard are let
// go before the server's autorepeat would type them; a program stopped while it holds the
// user's keyboards loses its connection, so that they come free.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/input.hpp"
#include "platform/x11/x11_display.hpp"
#include "platform/x11/x11_xtest_devices.hpp"

// Not first, as the header under test: Xlib's macros (None, Bool) must follow gtest's names.
#include "platform/x11/x11_key_guard.hpp"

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

// Forks a program that runs `body` with the write end of a pipe, and waits until it has told
// `size` bytes there, into `told`.
template <typename Body>
pid_t start(Body body, void* told, std::size_t size) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return -1;
  const pid_t program = fork();
  if (program == 0) {
    close(pipe_ends[0]);
    body(pipe_ends[1]);
  }
  close(pipe_ends[1]);
  (void)!read(pipe_ends[0], told, size);
  close(pipe_ends[0]);
  return program;
}

// Starts the program and waits until it has pressed its keys.
pid_t start_program(bool die_at_once) {
  char told = 0;
  return start([die_at_once](int pressed) { press_and_hold(pressed, die_at_once); }, &told, 1);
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

// A program that starts the watch, makes a window on its connection, tells the watch that this
// connection holds the keyboards or not, tells the window's id on `told` and stops itself.
[[noreturn]] void stop_with_a_window(int told, bool holding) {
  guard_synthetic_keys();
  x11::DisplayPtr display = x11::open_display();
  Window window = 0;
  if (display) {
    window =
        XCreateSimpleWindow(display.get(), DefaultRootWindow(display.get()), 0, 0, 1, 1, 0, 0, 0);
    XSync(display.get(), False);
    x11::note_keyboards_held(holding ? window : 0);
  }
  (void)!write(told, &window, sizeof window);
  raise(SIGSTOP);
  for (;;) pause();
}

pid_t start_stopping(bool holding, Window& window) {
  return start([holding](int told) { stop_with_a_window(told, holding); }, &window, sizeof window);
}

bool window_error = false;
int note_window_error(Display*, XErrorEvent*) {
  window_error = true;
  return 0;
}

bool window_exists(Display* display, Window window) {
  window_error = false;
  XErrorHandler before = XSetErrorHandler(note_window_error);
  XWindowAttributes attributes;
  XGetWindowAttributes(display, window, &attributes);
  XSync(display, False);
  XSetErrorHandler(before);
  return !window_error;
}

TEST(X11KeyGuard, AProgramStoppedWhileHoldingTheKeyboardsLosesItsConnectionPastTheBound) {
  x11::DisplayPtr display = x11::open_display();
  ASSERT_TRUE(display);
  Window held_window = 0, free_window = 0;
  const pid_t holding = start_stopping(true, held_window);
  const pid_t not_holding = start_stopping(false, free_window);
  ASSERT_GT(holding, 0);
  ASSERT_GT(not_holding, 0);
  ASSERT_NE(held_window, 0u);
  ASSERT_NE(free_window, 0u);
  const auto stopped = std::chrono::steady_clock::now();
  const auto bound = std::chrono::milliseconds(x11::kStoppedHoldBoundMs);
  // A stop shorter than the bound (a debugger's step, a 2 s SIGSTOP) costs nothing.
  std::this_thread::sleep_for(bound - 1s);
  EXPECT_TRUE(window_exists(display.get(), held_window)) << "ended before the bound";
  while (window_exists(display.get(), held_window) &&
         std::chrono::steady_clock::now() < stopped + bound + 1500ms)
    std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(window_exists(display.get(), held_window))
      << "the connection of a program stopped while holding the keyboards lived on";
  EXPECT_TRUE(window_exists(display.get(), free_window))
      << "a stopped program that held nothing lost its connection";
  for (pid_t program : {holding, not_holding}) {
    kill(program, SIGKILL);
    int status = 0;
    EXPECT_EQ(waitpid(program, &status, 0), program);
  }
}

}  // namespace
}  // namespace quorbelin::platform
