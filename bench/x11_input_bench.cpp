// Speed of the X11 input layer on the display of $DISPLAY (run it under
// scripts/test-desktop.sh run -- build/normal/bench/x11_input_bench):
// - hook latency: from a key injected by another client to the hook handler's call;
// - send latency: one send_key_event, its barrier included (the event was handled);
// - typing rate: characters per second of a 2,000-character text typed as key taps (with
//   Shift for capitals), every event handled by the hook before the next is sent.
// Prints medians and 99th percentiles; it measures, it never fails on a figure.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/input.hpp"
#include "platform/x11/x11_display.hpp"
#include "platform/x11/x11_hook_control.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using quorbelin::platform::KeyAction;
using quorbelin::platform::send_key_event;

std::atomic<long long> last_key_down_ns{0};
std::atomic<long> key_downs{0};

long long now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

void on_event(const quorbelin::platform::InputEvent& event) {
  if (std::holds_alternative<quorbelin::platform::KeyDownEvent>(event)) {
    last_key_down_ns.store(now_ns());
    key_downs.fetch_add(1);
  }
}

void print_figures(const char* what, std::vector<double> microseconds) {
  std::sort(microseconds.begin(), microseconds.end());
  auto at = [&](double q) {
    return microseconds[static_cast<std::size_t>(q * (microseconds.size() - 1))];
  };
  std::printf("%-28s median %8.1f us   p99 %8.1f us   (%zu samples)\n", what, at(0.5), at(0.99),
              microseconds.size());
}

std::vector<double> hook_latency(int samples) {
  quorbelin::platform::x11::DisplayPtr user = quorbelin::platform::x11::open_display();
  KeyCode key = XKeysymToKeycode(user.get(), XK_x);
  std::vector<double> result;
  for (int i = 0; i < samples; ++i) {
    long before = key_downs.load();
    long long start = now_ns();
    XTestFakeKeyEvent(user.get(), key, True, CurrentTime);
    // Xvfb has no focused client to send the key to, and the server writes recorded data
    // out only in a round with other output: the round trip's reply is that output, as a
    // real desktop's key event to the focused window would be.
    XSync(user.get(), False);
    while (key_downs.load() == before) std::this_thread::yield();
    result.push_back((last_key_down_ns.load() - start) / 1000.0);
    XTestFakeKeyEvent(user.get(), key, False, CurrentTime);
    XSync(user.get(), False);
  }
  return result;
}

std::vector<double> send_latency(int samples) {
  std::vector<double> result;
  for (int i = 0; i < samples; ++i) {
    auto action = i % 2 == 0 ? KeyAction::down : KeyAction::up;
    auto start = Clock::now();
    send_key_event(action, 0x58);
    result.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  return result;
}

double typing_rate(const std::string& text) {
  auto start = Clock::now();
  for (char c : text) {
    bool capital = c >= 'A' && c <= 'Z';
    std::uint16_t key = c == ' ' ? 0x20 : static_cast<std::uint16_t>(capital ? c : c - 'a' + 'A');
    if (capital) send_key_event(KeyAction::down, 0xA1);
    send_key_event(KeyAction::down, key);
    send_key_event(KeyAction::up, key);
    if (capital) send_key_event(KeyAction::up, 0xA1);
  }
  return text.size() / std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
  std::thread hook([] { (void)quorbelin::platform::run_input_hook(on_event); });
  if (!quorbelin::platform::x11::wait_for_input_hook(std::chrono::seconds(10))) {
    std::fprintf(stderr, "the hook did not start\n");
    return 1;
  }
  print_figures("hook latency (injected key)", hook_latency(500));
  print_figures("send_key_event with barrier", send_latency(2000));
  std::string text;
  while (text.size() < 2000) text += "The quick brown fox jumps over the lazy dog ";
  text.resize(2000);
  long before = key_downs.load();
  double rate = typing_rate(text);
  std::printf(
      "typing rate                  %8.0f characters/s (2,000 characters, %ld key-downs seen)\n",
      rate, key_downs.load() - before);
  quorbelin::platform::x11::stop_input_hook();
  hook.join();
}
