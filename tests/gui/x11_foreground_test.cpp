// The foreground process on a real X server with a window manager (scripts/test-desktop.sh
// starts jwm): a real terminal, a window without _NET_WM_PID, and no window at all.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/foreground.hpp"
#include "platform/x11/x11_display.hpp"

extern char** environ;

namespace quorbelin::platform {
namespace {

// Polls the foreground until `wanted` holds; the window manager acts on its own time.
template <class Predicate>
ForegroundProcess wait_for_foreground(Predicate wanted) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  ForegroundProcess current = foreground_process();
  while (!wanted(current) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    current = foreground_process();
  }
  return current;
}

// Asks the window manager to make a window active, as a pager would.
void activate(Display* display, Window window) {
  quorbelin::platform::x11::request_activation(display, window,
                                               quorbelin::platform::x11::ActivationSource::pager);
}

TEST(X11ForegroundTest, TerminalIsNamedByItsExecutable) {
  pid_t pid = 0;
  const char* argv[] = {"xterm", "-e", "cat", nullptr};
  ASSERT_EQ(posix_spawnp(&pid, "xterm", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  auto found = wait_for_foreground(
      [&](const ForegroundProcess& p) { return p.process_id == static_cast<std::uint32_t>(pid); });
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  EXPECT_EQ(found.process_id, static_cast<std::uint32_t>(pid));
  EXPECT_EQ(found.exe_name, "xterm");
}

TEST(X11ForegroundTest, WindowWithoutPidPropertyIsFoundThroughItsClient) {
  x11::DisplayPtr display = x11::open_display();
  ASSERT_TRUE(display);
  Window window = XCreateSimpleWindow(display.get(), DefaultRootWindow(display.get()), 10, 10, 200,
                                      100, 0, 0, 0xffffff);
  XStoreName(display.get(), window, "no pid property");
  XMapWindow(display.get(), window);
  XSync(display.get(), False);
  activate(display.get(), window);
  const auto self = static_cast<std::uint32_t>(getpid());
  auto found = wait_for_foreground([&](const ForegroundProcess& p) {
    activate(display.get(), window);
    return p.process_id == self;
  });
  EXPECT_EQ(found.process_id, self);
  EXPECT_EQ(found.exe_name, std::filesystem::read_symlink("/proc/self/exe").filename());

  // With the last window gone no window is active.
  XDestroyWindow(display.get(), window);
  XSync(display.get(), False);
  auto none = wait_for_foreground([](const ForegroundProcess& p) { return p.process_id == 0; });
  EXPECT_EQ(none.process_id, 0u);
  EXPECT_EQ(none.exe_name, "");
}

}  // namespace
}  // namespace quorbelin::platform
