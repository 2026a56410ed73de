// A stand-in for the program's typing engine that drives only the X11 backend: it follows
// the typed text through the hook, and when the text ends in one of its shorthands it
// suspends its processing, erases the shorthand with Backspace and types the expansion
// with synthetic keys, all in one burst, then resumes. The shorthand "uch" ends the expansion of
// "tyvm": if a synthetic key reached the hook after the resume, "much" would leave "uch" in the
// buffer and the next key would expand it, which the comparing script sees.
//   x11_typing_driver   (prints "ready" and a line break once the hook records, then every
//                        printable character it takes as the user's; on standard error
//                        "expanded N in T us" after each expansion; runs until killed)

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "platform/input.hpp"
#include "platform/x11/x11_hook_control.hpp"

namespace {

using quorbelin::platform::KeyAction;
using quorbelin::platform::send_key_event;

constexpr std::pair<const char*, const char*> kShorthands[] = {{"tyvm", "thank you very much"},
                                                               {"omw", "On my way!"},
                                                               {"uch", "[LEAK]"},
                                                               {"brb", "be right back"},
                                                               {"e2e", "end-to-end (x11) #1: ok?"}};

struct Engine {
  std::mutex mutex;
  std::condition_variable work;
  bool processing = true;
  std::string buffer;
  std::deque<std::pair<std::size_t, std::string>> jobs;  // Backspaces, text
};

Engine engine;

struct CharKey {
  std::uint16_t key = 0;
  bool shift = false;
};

// The US keyboard, as the program's own character map places the characters.
CharKey key_for(char c) {
  static const std::string plain = "';,-./=[\\]`",
                           plain_keys = "\xDE\xBA\xBC\xBD\xBE\xBF\xBB\xDB\xDC\xDD\xC0";
  static const std::string shifted = "!@#$%^&*()_+:\"<>?{|}~";
  static const std::string shifted_keys = "1234567890\xBD\xBB\xBA\xDE\xBC\xBE\xBF\xDB\xDC\xDD\xC0";
  if (c >= 'a' && c <= 'z') return {static_cast<std::uint16_t>(c - 'a' + 'A'), false};
  if (c >= 'A' && c <= 'Z') return {static_cast<std::uint16_t>(c), true};
  if ((c >= '0' && c <= '9') || c == ' ') return {static_cast<std::uint16_t>(c), false};
  if (auto at = plain.find(c); at != std::string::npos)
    return {static_cast<unsigned char>(plain_keys[at]), false};
  if (auto at = shifted.find(c); at != std::string::npos)
    return {static_cast<unsigned char>(shifted_keys[at]), true};
  return {};
}

void tap(std::uint16_t key) {
  send_key_event(KeyAction::down, key);
  send_key_event(KeyAction::up, key);
}

void type(const std::string& text) {
  for (char c : text) {
    CharKey k = key_for(c);
    if (k.shift) send_key_event(KeyAction::down, 0xA1);
    tap(k.key);
    if (k.shift) send_key_event(KeyAction::up, 0xA1);
  }
}

void expand_forever() {
  int expansions = 0;
  for (;;) {
    std::unique_lock lock(engine.mutex);
    engine.work.wait(lock, [] { return !engine.jobs.empty(); });
    auto [erase, text] = std::move(engine.jobs.front());
    engine.jobs.pop_front();
    engine.processing = false;
    lock.unlock();
    auto start = std::chrono::steady_clock::now();
    quorbelin::platform::begin_key_burst();
    for (std::size_t i = 0; i < erase; ++i) tap(0x08);
    type(text);
    (void)quorbelin::platform::end_key_burst();
    auto took = std::chrono::steady_clock::now() - start;
    // For the script, which waits for each expansion before it types on.
    std::fprintf(stderr, "expanded %d in %lld us\n", ++expansions,
                 static_cast<long long>(
                     std::chrono::duration_cast<std::chrono::microseconds>(took).count()));
    lock.lock();
    engine.processing = true;
  }
}

void on_key_down(const quorbelin::platform::KeyDownEvent& key) {
  if (key.virtual_key == 0x08) {
    if (!engine.buffer.empty()) engine.buffer.pop_back();
    return;
  }
  bool printable = key.text.size() == 1 && key.text[0] >= 0x20 && key.text[0] < 0x7f;
  if (!printable) {
    if (key.virtual_key < 0xA0 || key.virtual_key > 0xA5) engine.buffer.clear();
    return;
  }
  engine.buffer += key.text;
  // Every user character, for the script to check that the hook lost none.
  std::fwrite(key.text.data(), 1, key.text.size(), stdout);
  std::fflush(stdout);
  for (auto [shorthand, expansion] : kShorthands) {
    std::string s = shorthand;
    if (engine.buffer.size() >= s.size() &&
        engine.buffer.compare(engine.buffer.size() - s.size(), s.size(), s) == 0) {
      engine.jobs.emplace_back(s.size(), expansion);
      engine.buffer.clear();
      engine.work.notify_one();
      return;
    }
  }
}

void on_event(const quorbelin::platform::InputEvent& event) {
  std::lock_guard lock(engine.mutex);
  if (!engine.processing) return;
  if (auto* down = std::get_if<quorbelin::platform::KeyDownEvent>(&event)) on_key_down(*down);
  if (std::holds_alternative<quorbelin::platform::ButtonDownEvent>(event)) engine.buffer.clear();
}

}  // namespace

int main() {
  std::thread([] {
    auto status = quorbelin::platform::run_input_hook(on_event);
    std::fprintf(stderr, "hook failed: %s\n", status ? "" : status.error().c_str());
    std::_Exit(1);
  }).detach();
  if (!quorbelin::platform::x11::wait_for_input_hook(std::chrono::seconds(10))) return 1;
  std::printf("ready\n");
  std::fflush(stdout);
  expand_forever();
}
