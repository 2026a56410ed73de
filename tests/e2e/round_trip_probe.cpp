// Another client of the desktop: asks the X server a round trip every 2 ms until it is told
// to stop (SIGTERM or SIGINT), then prints the longest one in milliseconds, so that a test
// sees whether anything froze the server meanwhile.
//   round_trip_probe   (prints "ready" once connected; "longest round trip: N ms" at the end)

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/x11/x11_display.hpp"

namespace {

volatile sig_atomic_t stop = 0;

void on_signal(int) {
  stop = 1;
}

}  // namespace

int main() {
  auto display = quorbelin::platform::x11::open_display();
  if (!display) {
    std::fprintf(stderr, "round_trip_probe: cannot open the display\n");
    return 1;
  }
  signal(SIGTERM, on_signal);
  signal(SIGINT, on_signal);
  std::printf("ready\n");
  std::fflush(stdout);
  std::chrono::steady_clock::duration longest{};
  while (!stop) {
    const auto start = std::chrono::steady_clock::now();
    XSync(display.get(), False);
    longest = std::max(longest, std::chrono::steady_clock::now() - start);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::printf("longest round trip: %.2f ms\n",
              std::chrono::duration<double, std::milli>(longest).count());
  return 0;
}
