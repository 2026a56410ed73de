// The watch over the program's synthetic keys on a real X server (run under
// scripts/test-desktop.sh): keys that a killed program left down on XTest's keyboard are let
// go before the server's autorepeat would type them, and only those: another program's keys
// on the same keyboard stay down; a watch that ends before the program is started again; a
// program stopped while it holds the user's keyboards loses its connection, so that they come
// free.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "platform/input.hpp"
#include "platform/x11/x11_display.hpp"
#include "platform/x11/x11_xtest_devices.hpp"

// Not first, as the header under test: Xlib's macros (None, Bool) must follow gtest's names.
#include "platform/x11/x11_key_guard.hpp"

namespace quorbelin::platform {
namespace {

using namespace std::chrono_literals;

KeyCode keycode_of(Display* display, KeySym key) {
  return XKeysymToKeycode(display, key);
}

// The sender's way with a key: told to the watch, then sent.
void send_own_key(Display* display, KeySym key, bool down) {
  x11::note_own_key(keycode_of(display, key), down);
  XTestFakeKeyEvent(display, keycode_of(display, key), down, CurrentTime);
}

// A program that starts the watch, presses keys through XTest as the sender does and tells
// `pressed`; then it kills itself holding them, or lives on holding them until it is killed.
// One of them it has let go of as far as the watch knows, but the server never got the
// release: the program's end dropped it.
[[noreturn]] void press_and_hold(int pressed, bool die_at_once) {
  guard_synthetic_keys();
  x11::DisplayPtr display = x11::open_display();
  if (display) {
    for (KeySym key : {XK_Shift_R, XK_n, XK_m}) send_own_key(display.get(), key, true);
    x11::note_own_key(keycode_of(display.get(), XK_m), false);
    XSync(display.get(), False);
  }
  (void)!write(pressed, "p", 1);
  if (die_at_once) raise(SIGKILL);
  for (;;) pause();
}

// A program that starts the watch, presses and lets go of a key as the sender does, and tells
// `told`; then it lives on until it is killed.
[[noreturn]] void tap_and_live(int told) {
  guard_synthetic_keys();
  x11::DisplayPtr display = x11::open_display();
  if (display) {
    send_own_key(display.get(), XK_b, true);
    send_own_key(display.get(), XK_b, false);
    XSync(display.get(), False);
  }
  (void)!write(told, "t", 1);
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
      EXPECT_EQ(held.size(), 3u) << "the watch let go of a living program's keys";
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

void kill_and_reap(pid_t program) {
  kill(program, SIGKILL);
  int status = 0;
  EXPECT_EQ(waitpid(program, &status, 0), program);
}

TEST(X11KeyGuard, AnotherProgramsKeysOnXTestsKeyboardStayDownAfterTheProgramsEnd) {
  x11::DisplayPtr display = x11::open_display();
  ASSERT_TRUE(display);
  char told = 0;
  const pid_t program = start(tap_and_live, &told, 1);
  ASSERT_GT(program, 0);
  // Past the time in which the server might still drop the program's release of it.
  std::this_thread::sleep_for(std::chrono::milliseconds(2200));
  // Another program's keys, as `xdotool keydown` or an on-screen keyboard's latched Shift: one
  // the program never touched, and one it tapped before.
  const std::vector<KeyCode> others = {keycode_of(display.get(), XK_Shift_L),
                                       keycode_of(display.get(), XK_b)};
  for (KeyCode keycode : others) XTestFakeKeyEvent(display.get(), keycode, True, CurrentTime);
  XSync(display.get(), False);
  kill_and_reap(program);
  // Past the watch's rounds of letting go.
  std::this_thread::sleep_for(400ms);
  const std::vector<std::uint8_t> down = x11::xtest_keys_down(display.get());
  for (KeyCode keycode : others)
    EXPECT_NE(std::find(down.begin(), down.end(), keycode), down.end())
        << "the watch let go of another program's key " << int{keycode};
  let_go(display.get(), down);
}

// The watches that the program started: its children by the watch's name.
std::vector<pid_t> watches_of(pid_t program) {
  std::vector<pid_t> watches;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto name_end = line.rfind(')');
    if (name_end == std::string::npos || line.find("(quorbelin-keys)") == std::string::npos)
      continue;
    std::istringstream rest(line.substr(name_end + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == program && state != 'Z') watches.push_back(std::stoi(entry.path().filename()));
  }
  return watches;
}

TEST(X11KeyGuard, AWatchThatEndsBeforeTheProgramIsStartedAgainAndStillLetsGoOfItsKeys) {
  x11::DisplayPtr display = x11::open_display();
  ASSERT_TRUE(display);
  const pid_t program = start_program(false);
  ASSERT_GT(program, 0);
  // A watch is started again only when it ran for a while: one that cannot run ends at once.
  std::this_thread::sleep_for(1200ms);
  const std::vector<pid_t> first = watches_of(program);
  ASSERT_EQ(first.size(), 1u);
  kill(first[0], SIGKILL);
  std::vector<pid_t> next;
  for (int look = 0; look < 100; ++look) {
    next = watches_of(program);
    if (!next.empty() && next[0] != first[0]) break;
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_EQ(next.size(), 1u) << "no watch started again";
  EXPECT_NE(next[0], first[0]);
  kill_and_reap(program);
  const std::vector<std::uint8_t> down = keys_down_within(display.get(), 300ms);
  EXPECT_TRUE(down.empty()) << down.size() << " keys of the program still down after its end";
  let_go(display.get(), down);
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
  for (pid_t program : {holding, not_holding}) kill_and_reap(program);
}

// A program that holds the server, tells the watch so and `told` too, and stops itself. Once it
// goes on it lets go of the server, tells the watch, and tells `told` again when it goes on
// after that.
[[noreturn]] void stop_holding_the_server(int told) {
  guard_synthetic_keys();
  x11::DisplayPtr display = x11::open_display();
  if (display) {
    XGrabServer(display.get());
    XSync(display.get(), False);
  }
  x11::note_server_held(true);
  (void)!write(told, "h", 1);
  raise(SIGSTOP);
  if (display) {
    XUngrabServer(display.get());
    XFlush(display.get());
  }
  x11::note_server_held(false);
  (void)!write(told, "c", 1);
  for (;;) pause();
}

char state_of(pid_t program) {
  std::ifstream stat("/proc/" + std::to_string(program) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto name_end = line.rfind(')');
  return name_end == std::string::npos || name_end + 2 >= line.size() ? '?' : line[name_end + 2];
}

TEST(X11KeyGuard, AProgramStoppedWhileHoldingTheServerLetsGoOfItAndStaysStopped) {
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  const pid_t program = fork();
  if (program == 0) {
    close(pipe_ends[0]);
    stop_holding_the_server(pipe_ends[1]);
  }
  close(pipe_ends[1]);
  char told = 0;
  ASSERT_EQ(read(pipe_ends[0], &told, 1), 1);
  // The desktop answers again soon: the server is let go of.
  auto answered = std::async(std::launch::async, [] {
    x11::DisplayPtr display = x11::open_display();
    if (display) XSync(display.get(), False);
    return display != nullptr;
  });
  const bool in_time = answered.wait_for(1s) == std::future_status::ready;
  if (!in_time) kill(program, SIGKILL);  // lets the server go, so that the look ends
  EXPECT_TRUE(in_time) << "the server stayed held by the stopped program";
  EXPECT_TRUE(answered.get());
  // And the program is stopped again, as it was meant to be, until it is let go on.
  const auto until = std::chrono::steady_clock::now() + 1s;
  while (state_of(program) != 'T' && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(5ms);
  EXPECT_EQ(state_of(program), 'T');
  pollfd went_on{pipe_ends[0], POLLIN, 0};
  EXPECT_EQ(poll(&went_on, 1, 100), 0) << "the program went on past its stop";
  kill(program, SIGCONT);
  EXPECT_EQ(poll(&went_on, 1, 2000), 1) << "the program did not go on after its stop";
  close(pipe_ends[0]);
  kill_and_reap(program);
}

}  // namespace
}  // namespace quorbelin::platform

// The watch is this executable started again.
int main(int argc, char** argv) {
  quorbelin::platform::run_key_watch_if_asked(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
