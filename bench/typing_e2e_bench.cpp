// Typing end to end: the real program expanding shorthands into a window of the bench's
// own, which timestamps every key event it receives. Run it through its script, which
// prepares the program's folder (typing_e2e_bench.sh, under scripts/test-desktop.sh):
//   typing_e2e_bench QUORBELIN APP_DIR [CASE...]
//     (rates latency texts typing-on stops kills interruptions mixed-rates)
// APP_DIR holds the configuration, the bench dictionary (shorthands in shorthands.tsv, as
// packed into map-data/) and a database that selects this bench. It prints, over 20 runs
// each: the expansion rate of 100, 1,000 and 5,000-character expansions beside the rate of
// the same events sent with raw XTest by the bench itself in the same run; trigger to first
// Backspace and to last character of a 10-character expansion; the program's CPU time per
// event it injected; and shorthand-rich text typed at 120, 30, 3 and 0 ms per key, compared
// with the expected text, with the longest round trip that another client waited for
// meanwhile. In both modes it also types on at 120, 60 and 30 ms per key
// right after the shorthand of a 1,600-character expansion (sent in several pieces), and
// kills (SIGKILL) and stops (SIGSTOP for 2 s) the program amid that expansion, 20 tries
// each: keys left down on the desktop and letters that the server's autorepeat typed. And it
// presses something other than a letter right after that expansion's trigger, 20 tries each:
// Ctrl, Ctrl+S and Alt (characters of the expansion that came with Control or Alt, whole
// expansions), Home, Left, Return and Tab (characters of it after the key), Backspace (the
// expansion without its last character), a switch to another window (characters of it
// there) and F3 (presses that did not switch the program off), with keys left down on XTest's
// keyboard. And it types running text with short expansions and that long one amid it at 20,
// 10, 5 and 3 ms per key, 20 tries each: texts that arrived exactly, characters lost and
// changed, and keys left down on the server. It measures; it never fails on a figure.
//
// Under `scripts/test-desktop.sh run --keyboard` (QUORBELIN_KEYBOARD_DISPLAY set) the bench
// types through the nested server's keyboard device instead of XTest, as a person's keyboard
// types: it reports the same but the rates and the text at 0 ms per key, and a run of typing
// before the program starts, for the round trips without it.

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/x11/x11_display.hpp"
#include "platform/x11/x11_xtest_devices.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using quorbelin::platform::x11::DisplayPtr;
using quorbelin::platform::x11::open_display;

constexpr int kRuns = 20;

// One key event as the target window received it.
struct Received {
  Clock::time_point at;
  bool press;
  KeySym keysym;
  std::string text;
  bool repeat = false;     // the server's autorepeat: a press of a key that is down
  unsigned modifiers = 0;  // the event's state: the modifiers down as it came
};

// The bench's target: a window that records every key event it receives. Its reader
// thread blocks on the connection and takes the lock only to append, so that the bench's
// waiting never delays a timestamp.
struct Target {
  DisplayPtr display = open_display();
  Window window = 0;
  std::mutex lock;
  std::vector<Received> events;
  std::atomic<bool> stop{false};
  std::thread reader;

  void open(const char* name = "typing-e2e-bench-target") {
    Display* d = display.get();
    window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 600, 200, 0, 0, 0xffffff);
    XStoreName(d, window, name);
    long pid = getpid();
    XChangeProperty(d, window, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
    // Focus events too, as an application's window selects them: the program learns of a
    // focus change from the FocusIn that the server delivers.
    XSelectInput(d, window, KeyPressMask | KeyReleaseMask | FocusChangeMask);
    // Autorepeat then comes as presses alone, not as a release and a press.
    XkbSetDetectableAutoRepeat(d, True, nullptr);
    XMapWindow(d, window);
    XSync(d, False);
    reader = std::thread([this] { read_events(); });
  }

  void read_events() {
    Display* d = display.get();
    std::array<bool, 256> down{};
    pollfd fd{ConnectionNumber(d), POLLIN, 0};
    while (!stop.load()) {
      if (XPending(d) == 0) {
        poll(&fd, 1, 100);
        continue;
      }
      XEvent event;
      XNextEvent(d, &event);
      if (event.type != KeyPress && event.type != KeyRelease) continue;
      Received r{Clock::now(), event.type == KeyPress, NoSymbol, {}};
      r.modifiers = event.xkey.state;
      char buffer[16];
      int n = XLookupString(&event.xkey, buffer, sizeof buffer, &r.keysym, nullptr);
      if (n > 0) r.text.assign(buffer, static_cast<std::size_t>(n));
      r.repeat = r.press && down[event.xkey.keycode];
      down[event.xkey.keycode] = r.press;
      std::lock_guard guard(lock);
      events.push_back(std::move(r));
    }
  }

  ~Target() {
    stop.store(true);
    if (reader.joinable()) reader.join();
  }

  std::size_t count() {
    std::lock_guard guard(lock);
    return events.size();
  }

  std::vector<Received> take() {
    std::lock_guard guard(lock);
    std::vector<Received> taken;
    taken.swap(events);
    return taken;
  }

  // Waits until `wanted` key events have come (at most `limit`), leaving them in place.
  void wait_for_events(std::size_t wanted, std::chrono::seconds limit) {
    for (auto until = Clock::now() + limit; count() < wanted && Clock::now() < until;)
      std::this_thread::sleep_for(200us);
  }

  // Waits until no key event has come for `quiet` (at most `limit`), then takes them all.
  std::vector<Received> settle(std::chrono::milliseconds quiet, std::chrono::seconds limit) {
    auto until = Clock::now() + limit;
    for (std::size_t seen = count(); Clock::now() < until;) {
      std::this_thread::sleep_for(quiet);
      std::size_t now = count();
      if (now == seen) break;
      seen = now;
    }
    return take();
  }
};

// The text the key presses make, with Backspace erasing.
std::string typed_text(const std::vector<Received>& events) {
  std::string text;
  for (const Received& r : events) {
    if (!r.press) continue;
    if (r.keysym == XK_BackSpace) {
      if (!text.empty()) text.pop_back();
    } else if (r.text.size() == 1 && static_cast<unsigned char>(r.text[0]) >= 0x20) {
      text += r.text;
    }
  }
  return text;
}

// The display whose XTest keys reach the desktop from a keyboard device, if any.
const char* keyboard_display_name() {
  return std::getenv("QUORBELIN_KEYBOARD_DISPLAY");
}

// The bench's own keyboard: XTest on a connection of its own, as a user's would be; on the
// keyboard display, the nested server's keyboard device.
struct Keyboard {
  DisplayPtr display =
      keyboard_display_name() ? DisplayPtr(XOpenDisplay(keyboard_display_name())) : open_display();

  KeyCode keycode(KeySym keysym) { return XKeysymToKeycode(display.get(), keysym); }

  // Queues the taps of `text` (US layout, the right Shift for capitals and shifted
  // punctuation, as the program's own typing does), after `backspaces` Backspace taps.
  void queue(const std::string& text, std::size_t backspaces = 0) {
    Display* d = display.get();
    for (std::size_t i = 0; i < backspaces; ++i) tap(keycode(XK_BackSpace));
    bool shift = false;
    for (char c : text) {
      auto [key, shifted] = key_of(c);
      if (shifted != shift) {
        XTestFakeKeyEvent(d, keycode(XK_Shift_R), shifted, CurrentTime);
        shift = shifted;
      }
      tap(key);
    }
    if (shift) XTestFakeKeyEvent(d, keycode(XK_Shift_R), False, CurrentTime);
  }

  void type(const std::string& text) {
    queue(text);
    XSync(display.get(), False);
  }

  void tap(KeyCode key) {
    XTestFakeKeyEvent(display.get(), key, True, CurrentTime);
    XTestFakeKeyEvent(display.get(), key, False, CurrentTime);
  }

  // Presses the keys in order, holds them as long as a person's tap does, and lets go in
  // reverse: the program sees them down amid its typing, not only their events.
  void press(const std::vector<KeySym>& keys) {
    Display* d = display.get();
    for (KeySym keysym : keys) XTestFakeKeyEvent(d, keycode(keysym), True, CurrentTime);
    XSync(d, False);
    std::this_thread::sleep_for(40ms);
    for (auto keysym = keys.rbegin(); keysym != keys.rend(); ++keysym)
      XTestFakeKeyEvent(d, keycode(*keysym), False, CurrentTime);
    XSync(d, False);
  }

  std::pair<KeyCode, bool> key_of(char c) {
    static const std::map<char, std::pair<KeySym, bool>> symbols = {
        {' ', {XK_space, false}},     {',', {XK_comma, false}},
        {'-', {XK_minus, false}},     {'\'', {XK_apostrophe, false}},
        {';', {XK_semicolon, false}}, {'(', {XK_9, true}},
        {')', {XK_0, true}},          {':', {XK_semicolon, true}},
        {'\n', {XK_Return, false}}};
    if (c >= 'a' && c <= 'z') return {keycode(static_cast<KeySym>(c)), false};
    if (c >= 'A' && c <= 'Z') return {keycode(static_cast<KeySym>(c - 'A' + 'a')), true};
    if (c >= '0' && c <= '9') return {keycode(static_cast<KeySym>(c)), false};
    auto [keysym, shifted] = symbols.at(c);
    return {keycode(keysym), shifted};
  }
};

struct Shorthand {
  std::string input;
  std::string output;
};

std::vector<Shorthand> read_shorthands(const std::string& path) {
  std::vector<Shorthand> shorthands;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    auto tab = line.find('\t');
    if (line.empty() || line[0] == '#' || tab == std::string::npos) continue;
    shorthands.push_back({line.substr(0, tab), line.substr(tab + 1)});
  }
  return shorthands;
}

const Shorthand& shorthand_of(const std::vector<Shorthand>& all, std::size_t length) {
  for (const Shorthand& s : all)
    if (s.output.size() == length) return s;
  std::fprintf(stderr, "no expansion of %zu characters in the dictionary\n", length);
  std::exit(1);
}

const Shorthand& shorthand_named(const std::vector<Shorthand>& all, const std::string& input) {
  for (const Shorthand& s : all)
    if (s.input == input) return s;
  std::fprintf(stderr, "no shorthand %s in the dictionary\n", input.c_str());
  std::exit(1);
}

// The Latin-1 form of a UTF-8 text of characters below U+0100, as XLookupString gives them.
std::string latin1(const std::string& utf8) {
  std::string text;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    if (byte < 0x80 || i + 1 == utf8.size()) {
      text += utf8[i];
    } else {
      text += static_cast<char>(((byte & 0x03) << 6) |
                                (static_cast<unsigned char>(utf8[i + 1]) & 0x3F));
      ++i;
    }
  }
  return text;
}

// Characters in common at the start: what the program keeps and need not erase.
std::size_t common_prefix(const std::string& a, const std::string& b) {
  std::size_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
  return n;
}

double percentile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5)];
}

double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// The program's CPU time (user and system, all threads) in seconds.
double process_cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), {});
  std::istringstream fields(all.substr(all.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i == 14 || i == 15) ticks += std::stod(field);
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// What one expansion looked like at the target.
struct Expansion {
  bool complete = false;
  Clock::time_point trigger, first_backspace, last_character;
  std::size_t events = 0;  // key events the program injected
};

// Reads an expansion of `shorthand` out of the events the target received.
Expansion read_expansion(const std::vector<Received>& events, const Shorthand& shorthand) {
  Expansion e;
  std::size_t typed = 0;
  std::size_t i = 0;
  for (; i < events.size() && typed < shorthand.input.size(); ++i)
    if (events[i].press && !events[i].text.empty()) ++typed, e.trigger = events[i].at;
  for (; i < events.size() && !(events[i].press && events[i].keysym == XK_BackSpace); ++i) {
  }
  if (i == events.size()) return e;
  e.first_backspace = events[i].at;
  for (; i < events.size(); ++i) {
    if (events[i].keysym == XK_Return) break;
    ++e.events;
    if (events[i].press && !events[i].text.empty()) e.last_character = events[i].at;
  }
  e.complete = typed_text(events).ends_with(shorthand.output);
  return e;
}

struct Session {
  Target& target;
  Keyboard& keyboard;
  pid_t program;

  // Return ends each run: the program resets its typed text, the target starts afresh.
  void end_run() {
    keyboard.type("\n");
    target.settle(30ms, 5s);
  }

  // Types the shorthand; an expansion follows its trigger within milliseconds and then
  // runs without a gap, so a quiet moment ends it.
  Expansion expand(const Shorthand& shorthand) {
    keyboard.type(shorthand.input);
    auto events = target.settle(50ms, 20s);
    end_run();
    return read_expansion(events, shorthand);
  }

  // The same characters as the program types for `shorthand`, sent by the bench at once.
  double raw_rate(const Shorthand& shorthand) {
    std::size_t keep = common_prefix(shorthand.input, shorthand.output);
    keyboard.queue(shorthand.output.substr(keep), shorthand.input.size() - keep);
    XSync(keyboard.display.get(), False);
    auto events = target.settle(50ms, 20s);
    end_run();
    Clock::time_point first{}, last{};
    for (const Received& r : events) {
      if (!r.press) continue;
      if (first == Clock::time_point{}) first = r.at;
      last = r.at;
    }
    return static_cast<double>(shorthand.output.size() - keep) / seconds(last - first);
  }
};

// The program's CPU seconds per second while nothing is typed (its GUI loop, its window
// sensor): the part of the figures below that does not come from injecting.
double idle_cpu_rate(pid_t program) {
  double before = process_cpu_seconds(program);
  std::this_thread::sleep_for(3s);
  return (process_cpu_seconds(program) - before) / 3;
}

// The rates of each run of an expansion and of raw XTest's typing of `raw_of` in the same run.
struct Rates {
  std::vector<double> program, raw;
  int incomplete = 0;

  // One run's expansion, then raw XTest's run.
  void add(Session& s, const Shorthand& shorthand, const Expansion& e, const Shorthand& raw_of) {
    if (!e.complete) ++incomplete;
    std::size_t keep = common_prefix(shorthand.input, shorthand.output);
    program.push_back(static_cast<double>(shorthand.output.size() - keep) /
                      seconds(e.last_character - e.first_backspace));
    raw.push_back(s.raw_rate(raw_of));
  }
  void print(const std::string& what, const char* raw_what) const {
    double p = percentile(program, 0.5), r = percentile(raw, 0.5);
    std::printf(
        "%s: program %8.0f chars/s   raw XTest%s %8.0f chars/s   ratio %.2f   (medians of %d "
        "runs; %d incomplete)\n",
        what.c_str(), p, raw_what, r, p / r, kRuns, incomplete);
  }
};

// Text that no key of the us layout makes, each character typed on a spare key given it for
// the moment, against raw XTest's ASCII text of the same length in the same run.
void report_beyond_layout_rate(Session& s, const std::vector<Shorthand>& dictionary) {
  const Shorthand& named = shorthand_named(dictionary, "zqe");
  const Shorthand beyond{named.input, latin1(named.output)};
  const Shorthand& ascii = shorthand_of(dictionary, beyond.output.size());
  Rates rates;
  for (int run = 0; run < kRuns; ++run) rates.add(s, beyond, s.expand(beyond), ascii);
  rates.print("beyond the layout " + std::to_string(beyond.output.size()) + " chars", " (ASCII)");
}

void report_rates(Session& s, const std::vector<Shorthand>& dictionary) {
  const double idle = idle_cpu_rate(s.program);
  Clock::duration measured{};
  double cpu = 0;
  std::size_t injected = 0;
  for (std::size_t length : {100, 1000, 5000}) {
    const Shorthand& shorthand = shorthand_of(dictionary, length);
    Rates rates;
    for (int run = 0; run < kRuns; ++run) {
      double cpu_before = process_cpu_seconds(s.program);
      auto start = Clock::now();
      Expansion e = s.expand(shorthand);
      measured += Clock::now() - start;
      cpu += process_cpu_seconds(s.program) - cpu_before;
      injected += e.events;
      rates.add(s, shorthand, e, shorthand);
    }
    char what[64];
    std::snprintf(what, sizeof what, "expansion rate %5zu chars", length);
    rates.print(what, "");
  }
  const double busy = cpu - idle * seconds(measured);
  std::printf(
      "program CPU per injected event: %.2f us, %.2f us without its idle %.1f ms/s   (%zu "
      "events, %.3f s CPU)\n",
      1e6 * cpu / static_cast<double>(injected), 1e6 * busy / static_cast<double>(injected),
      1e3 * idle, injected, cpu);
}

void report_latency(Session& s, const std::vector<Shorthand>& dictionary) {
  const Shorthand& shorthand = shorthand_of(dictionary, 10);
  std::vector<double> first, last;
  for (int run = 0; run < 5 * kRuns; ++run) {
    Expansion e = s.expand(shorthand);
    if (!e.complete) continue;
    first.push_back(1e3 * seconds(e.first_backspace - e.trigger));
    last.push_back(1e3 * seconds(e.last_character - e.trigger));
  }
  std::printf(
      "10-char expansion «%s»: trigger -> first Backspace median %.3f ms p95 %.3f ms; "
      "trigger -> last character median %.3f ms p95 %.3f ms   (%zu runs)\n",
      shorthand.output.c_str(), percentile(first, 0.5), percentile(first, 0.95),
      percentile(last, 0.5), percentile(last, 0.95), first.size());
}

// Text typed word by word, with what the window should show for it.
struct RichText {
  std::string typed, expected;
  std::vector<std::pair<std::size_t, std::size_t>> expansions;  // in `expected`

  void add_word(const std::string& word) {
    separate();
    typed += word;
    expected += word;
  }
  void add_shorthand(const Shorthand& s) {
    separate();
    typed += s.input;
    expansions.emplace_back(expected.size(), s.output.size());
    expected += s.output;
  }

 private:
  void separate() {
    if (!typed.empty()) typed += ' ', expected += ' ';
  }
};

// Words of about `length` characters, every fourth one a shorthand of a short expansion, and
// the long one (if any) in place of one of them in the middle half.
RichText rich_text(const std::vector<Shorthand>& dictionary, std::size_t length, unsigned seed,
                   const Shorthand* long_one = nullptr) {
  static const char* words[] = {"the",  "quick", "brown", "fox",   "jumps",  "over",
                                "lazy", "dog",   "while", "five",  "boxing", "wizards",
                                "jump", "very",  "many",  "words", "here",   "again"};
  std::vector<const Shorthand*> short_ones;
  for (const Shorthand& s : dictionary)
    if (s.output.size() <= 40) short_ones.push_back(&s);
  std::mt19937 random(seed);
  const std::size_t long_at = length / 4 + random() % (length / 2 + 1);
  RichText text;
  bool long_added = false;
  for (int word = 0; text.typed.size() < length || (long_one && !long_added); ++word) {
    if (word % 4 == 3 && long_one && !long_added && text.typed.size() >= long_at) {
      text.add_shorthand(*long_one);
      long_added = true;
    } else if (word % 4 == 3) {
      text.add_shorthand(*short_ones[random() % short_ones.size()]);
    } else {
      text.add_word(words[random() % std::size(words)]);
    }
  }
  return text;
}

// How `received` differs from `expected`: characters matched in order (longest common
// subsequence), expansions that arrived whole and in one piece.
struct Comparison {
  std::size_t lost = 0, misplaced = 0, intact = 0;
};

Comparison compare(const RichText& text, const std::string& received) {
  const std::string& expected = text.expected;
  const std::size_t n = expected.size(), m = received.size();
  std::vector<std::vector<std::uint16_t>> lcs(n + 1, std::vector<std::uint16_t>(m + 1, 0));
  for (std::size_t i = n; i-- > 0;)
    for (std::size_t j = m; j-- > 0;)
      lcs[i][j] = expected[i] == received[j] ? lcs[i + 1][j + 1] + 1
                                             : std::max(lcs[i + 1][j], lcs[i][j + 1]);
  std::vector<long> at(n, -1);  // where each expected character arrived
  for (std::size_t i = 0, j = 0; i < n && j < m;) {
    if (expected[i] == received[j] && lcs[i][j] == lcs[i + 1][j + 1] + 1) {
      at[i++] = static_cast<long>(j++);
    } else if (lcs[i + 1][j] >= lcs[i][j + 1]) {
      ++i;
    } else {
      ++j;
    }
  }
  Comparison c;
  c.lost = n - lcs[0][0];
  c.misplaced = m - lcs[0][0];
  for (auto [start, size] : text.expansions) {
    bool whole = true;
    for (std::size_t k = 0; k < size && whole; ++k)
      whole = at[start + k] >= 0 && at[start + k] == at[start] + static_cast<long>(k);
    c.intact += whole;
  }
  return c;
}

// Another client of the desktop, asking the server a round trip every 1 ms while it lives:
// the longest one tells whether anything held the server.
struct RoundTripProbe {
  DisplayPtr display = open_display();
  std::atomic<bool> stop{false};
  Clock::duration longest{};
  std::thread prober{[this] {
    while (!stop.load()) {
      auto start = Clock::now();
      XSync(display.get(), False);
      longest = std::max(longest, Clock::now() - start);
      std::this_thread::sleep_for(1ms);
    }
  }};

  double finish_ms() {
    stop.store(true);
    prober.join();
    return 1e3 * seconds(longest);
  }
};

// Types the text key by key at the pace; returns what the target received.
std::string type_at_pace(Session& s, const std::string& typed, std::chrono::milliseconds pace) {
  Display* d = s.keyboard.display.get();
  auto next = Clock::now();
  for (char c : typed) {
    auto [key, shifted] = s.keyboard.key_of(c);
    if (shifted) XTestFakeKeyEvent(d, s.keyboard.keycode(XK_Shift_R), True, CurrentTime);
    s.keyboard.tap(key);
    if (shifted) XTestFakeKeyEvent(d, s.keyboard.keycode(XK_Shift_R), False, CurrentTime);
    XFlush(d);
    if (pace.count() > 0) std::this_thread::sleep_until(next += pace);
  }
  XSync(d, False);
  return typed_text(s.target.settle(500ms, 60s));
}

void report_typing(Session& s, const std::vector<Shorthand>& dictionary,
                   std::chrono::milliseconds pace, int runs, std::size_t length = 5000) {
  for (int run = 0; run < runs; ++run) {
    RichText text = rich_text(dictionary, length, 17 + run);
    RoundTripProbe probe;
    std::string received = type_at_pace(s, text.typed, pace);
    const double longest = probe.finish_ms();
    Comparison c = compare(text, received);
    std::printf(
        "%zu chars typed at %lld ms per key, run %d: expansions intact %zu of %zu; "
        "characters lost %zu, misplaced %zu (of %zu expected); longest round trip of another "
        "client %.2f ms\n",
        length, static_cast<long long>(pace.count()), run + 1, c.intact, text.expansions.size(),
        c.lost, c.misplaced, text.expected.size(), longest);
    s.end_run();
  }
}

// The long expansion's shorthand typed at the pace, then more words at once, as a typist
// goes on: the words must come after the expansion, the expansion whole.
void report_typing_on(Session& s, const Shorthand& shorthand, std::chrono::milliseconds pace,
                      int runs) {
  Comparison total;
  double longest = 0;
  for (int run = 0; run < runs; ++run) {
    RichText text;
    text.add_shorthand(shorthand);
    for (const char* word : {"then", "more", "words"}) text.add_word(word);
    RoundTripProbe probe;
    std::string received = type_at_pace(s, text.typed, pace);
    longest = std::max(longest, probe.finish_ms());
    Comparison c = compare(text, received);
    total.intact += c.intact;
    total.lost += c.lost;
    total.misplaced += c.misplaced;
    s.end_run();
  }
  std::printf(
      "%zu-char expansion typed on at %lld ms per key: expansions intact %zu of %d; characters "
      "lost %zu, misplaced %zu; longest round trip of another client %.2f ms\n",
      shorthand.output.size(), static_cast<long long>(pace.count()), total.intact, runs, total.lost,
      total.misplaced, longest);
}

std::size_t repeats(const std::vector<Received>& events) {
  return static_cast<std::size_t>(
      std::count_if(events.begin(), events.end(), [](const Received& r) { return r.repeat; }));
}

pid_t start_program(const std::string& quorbelin, const std::string& folder);

// Whether the program is on: a probe expands (it has loaded its dictionary, sees our window).
bool wait_until_on(Session& s, const Shorthand& probe) {
  for (int attempt = 0; attempt < 60; ++attempt) {
    s.keyboard.type(probe.input);
    std::this_thread::sleep_for(500ms);
    const bool on = typed_text(s.target.take()).ends_with(probe.output);
    s.end_run();
    if (on) return true;
  }
  return false;
}

// The keys down on each keyboard device of the desktop, as `xinput query-state` shows them:
// one "DEVICE: KEYCODE..." line each, for telling the program's keys (XTest's keyboard) from
// the user's.
std::string keys_down_by_device() {
  FILE* out = popen(
      "for id in $(xinput list | sed -n 's/.*id=\\([0-9]*\\).*slave  *keyboard.*/\\1/p'); do "
      "keys=$(xinput query-state $id | sed -n 's/^\\tkey\\[\\([0-9]*\\)\\]=down$/\\1/p' | "
      "tr '\\n' ' '); [ -z \"$keys\" ] || echo \"$(xinput list --name-only $id): $keys\"; done",
      "r");
  if (out == nullptr) return "(xinput failed)";
  std::string report;
  char line[256];
  while (std::fgets(line, sizeof line, out) != nullptr) report += line;
  pclose(out);
  return report;
}

// What stopping the program amid an expansion left behind.
struct Interrupted {
  int tries = 0, amid = 0, keys_left_down = 0, with_repeats = 0, intact = 0;
  std::size_t repeated_letters = 0;

  // `down`: what keys_down_by_device showed once the try was over.
  void add(const std::vector<Received>& events, const std::string& down) {
    ++tries;
    keys_left_down += !down.empty();
    if (!down.empty()) std::printf("  try %d, keys left down:\n%s", tries, down.c_str());
    const std::size_t repeated = repeats(events);
    with_repeats += repeated > 0;
    repeated_letters += repeated;
  }
};

// Types the shorthand, its last key held down as a typist's finger is while the expansion
// begins, and waits until a random share (20 to 80%) of the expansion's key events has
// arrived: the middle of its pieces. Returns the held key, for `lift`.
KeyCode type_into_the_middle(Session& s, const Shorthand& shorthand, std::mt19937& random) {
  const std::size_t typed_events = 2 * shorthand.input.size() - 1;
  const std::size_t share = 20 + random() % 61;
  const std::size_t wanted = typed_events + 2 * shorthand.output.size() * share / 100;
  Display* d = s.keyboard.display.get();
  const std::string& input = shorthand.input;
  s.keyboard.queue(input.substr(0, input.size() - 1));
  const KeyCode last = s.keyboard.key_of(input.back()).first;
  XTestFakeKeyEvent(d, last, True, CurrentTime);
  XSync(d, False);
  s.target.wait_for_events(wanted, 10s);
  return last;
}

void lift(Session& s, KeyCode key) {
  XTestFakeKeyEvent(s.keyboard.display.get(), key, False, CurrentTime);
  XSync(s.keyboard.display.get(), False);
}

// Lets go of every key down on the desktop's XTest keyboard, so that one try's fault does not
// spill into the next.
void release_keys_down(Display* display) {
  for (std::uint8_t keycode : quorbelin::platform::x11::xtest_keys_down(display))
    XTestFakeKeyEvent(display, keycode, False, CurrentTime);
  XSync(display, False);
}

// Where two texts part: a few characters before it, then what each has from there.
std::string first_difference(const std::string& expected, const std::string& received) {
  const std::size_t at = common_prefix(expected, received);
  const std::size_t from = at > 20 ? at - 20 : 0;
  return "at " + std::to_string(at) + " of " + std::to_string(expected.size()) + ": expected «" +
         expected.substr(from, at - from + 30) + "», received «" +
         received.substr(from, at - from + 30) + "»";
}

// The keys down on the desktop's server, by its core keymap: any device's.
std::vector<unsigned> keys_down_on_server(Display* display) {
  char keys[32] = {};
  XQueryKeymap(display, keys);
  std::vector<unsigned> down;
  for (unsigned keycode = 8; keycode < 256; ++keycode)
    if (quorbelin::platform::x11::key_down_in(keys, keycode)) down.push_back(keycode);
  return down;
}

// Running text with short expansions and a long one amid it, typed at the pace, each try a
// text of its own: the tries whose text arrived exactly, the characters lost and changed,
// and the tries after which a key was still down on the server.
void report_mixed_rate(Session& s, const std::vector<Shorthand>& dictionary,
                       const Shorthand& long_one, std::chrono::milliseconds pace, int tries) {
  DisplayPtr desktop = open_display();
  Comparison total;
  int exact = 0, keys_left_down = 0;
  bool difference_shown = false;
  for (int run = 0; run < tries; ++run) {
    const RichText text = rich_text(dictionary, 200, 101 + static_cast<unsigned>(run), &long_one);
    const std::string received = type_at_pace(s, text.typed, pace);
    const Comparison c = compare(text, received);
    // The first try that differs shows where, for a look at the cause.
    if (received != text.expected && !difference_shown) {
      difference_shown = true;
      std::printf("  try %d, first difference: %s\n", run + 1,
                  first_difference(text.expected, received).c_str());
    }
    exact += received == text.expected;
    total.lost += c.lost;
    total.misplaced += c.misplaced;
    if (!keys_down_on_server(desktop.get()).empty()) {
      ++keys_left_down;
      std::printf("  try %d, keys left down:\n%s", run + 1, keys_down_by_device().c_str());
    }
    release_keys_down(desktop.get());
    s.end_run();
  }
  std::printf(
      "running text with a %zu-char expansion typed at %2lld ms per key, %d tries: exact %d; "
      "characters lost %zu, changed %zu; a key left down in %d\n",
      long_one.output.size(), static_cast<long long>(pace.count()), tries, exact, total.lost,
      total.misplaced, keys_left_down);
}

// kill -9 amid the expansion, then the server's autorepeat given 1.5 s; the program is
// started again for the next try.
void report_kills(Session& s, const Shorthand& shorthand, const Shorthand& probe,
                  const std::string& quorbelin, const std::string& folder, int tries) {
  DisplayPtr desktop = open_display();
  std::mt19937 random(7);
  Interrupted result;
  for (int run = 0; run < tries; ++run) {
    const KeyCode held = type_into_the_middle(s, shorthand, random);
    kill(s.program, SIGKILL);
    lift(s, held);
    waitpid(s.program, nullptr, 0);
    std::this_thread::sleep_for(200ms);
    const std::string down = keys_down_by_device();
    std::this_thread::sleep_for(1500ms);
    auto events = s.target.take();
    result.add(events, down);
    result.amid += typed_text(events) != shorthand.output;
    release_keys_down(desktop.get());
    s.end_run();
    s.program = start_program(quorbelin, folder);
    if (!wait_until_on(s, probe)) {
      std::fprintf(stderr, "the program did not come back after a kill\n");
      std::exit(1);
    }
  }
  std::printf(
      "kill -9 amid a %zu-char expansion, %d tries (%d amid it): a key left down in %d; letters "
      "repeated by the server %zu, in %d tries\n",
      shorthand.output.size(), result.tries, result.amid, result.keys_left_down,
      result.repeated_letters, result.with_repeats);
}

// SIGSTOP for 2 s amid the expansion (longer than the server's autorepeat delay), then
// SIGCONT: the expansion should arrive exactly, nothing repeated, nothing left down.
void report_stops(Session& s, const Shorthand& shorthand, int tries) {
  DisplayPtr desktop = open_display();
  std::mt19937 random(11);
  Interrupted result;
  for (int run = 0; run < tries; ++run) {
    const KeyCode held = type_into_the_middle(s, shorthand, random);
    kill(s.program, SIGSTOP);
    lift(s, held);
    std::this_thread::sleep_for(2s);
    const std::size_t at_stop = s.target.count();
    kill(s.program, SIGCONT);
    auto events = s.target.settle(500ms, 20s);
    result.add(events, keys_down_by_device());
    release_keys_down(desktop.get());
    result.amid += events.size() > at_stop;  // the rest came after it went on
    result.intact += typed_text(events).ends_with(shorthand.output);
    s.end_run();
  }
  std::printf(
      "SIGSTOP 2 s amid a %zu-char expansion, %d tries (%d amid it): expansions intact %d; a "
      "key left down in %d; letters repeated by the server %zu, in %d tries\n",
      shorthand.output.size(), result.tries, result.amid, result.intact, result.keys_left_down,
      result.repeated_letters, result.with_repeats);
}

// Asks the window manager to activate the window, as a pager or a task bar does.
void request_activation(Display* display, Window window) {
  quorbelin::platform::x11::request_activation(display, window,
                                               quorbelin::platform::x11::ActivationSource::pager);
}

void activate(Display* display, Window window) {
  request_activation(display, window);
  for (auto until = Clock::now() + 5s; Clock::now() < until;) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus == window) return;
    std::this_thread::sleep_for(10ms);
  }
  std::fprintf(stderr, "window %lu did not get the focus\n", window);
}

bool is_character(KeySym keysym) {
  return keysym >= 0x20 && keysym <= 0x7e;
}

// The press of a character's key, whatever the modifiers made of its text.
bool is_character_press(const Received& r) {
  return r.press && is_character(r.keysym);
}

std::size_t character_presses(std::vector<Received>::const_iterator begin,
                              std::vector<Received>::const_iterator end) {
  return static_cast<std::size_t>(std::count_if(begin, end, is_character_press));
}

// What the program is to make of a key pressed right after the trigger of a long expansion.
enum class Expect {
  no_modifiers,  // none of the expansion's characters comes with the user's Ctrl or Alt
  stops,         // nothing more of the expansion after the key but the rest of its piece
  erases_last,   // the Backspace acts as if typed after the expansion
  stays,         // nothing of the expansion reaches the window that took the focus
  switches_off,  // F3 switches the program off
};

struct Interruption {
  const char* name;
  std::vector<KeySym> keys;  // none: another window is activated instead
  Expect expect;
};

// Each interruption right after the trigger, or up to 40 ms later (over the tries, so that
// most land amid the expansion's pieces): one line each, its figures summed over the tries.
void report_interruptions(Session& s, const Shorthand& shorthand, const Shorthand& probe,
                          int tries) {
  const Interruption interruptions[] = {
      {"ctrl", {XK_Control_L}, Expect::no_modifiers},
      {"ctrl_s", {XK_Control_L, XK_s}, Expect::no_modifiers},
      {"alt", {XK_Alt_L}, Expect::no_modifiers},
      {"home", {XK_Home}, Expect::stops},
      {"left", {XK_Left}, Expect::stops},
      {"return", {XK_Return}, Expect::stops},
      {"tab", {XK_Tab}, Expect::stops},
      {"backspace", {XK_BackSpace}, Expect::erases_last},
      {"switch", {}, Expect::stays},
      {"f3", {XK_F3}, Expect::switches_off},
  };
  DisplayPtr desktop = open_display();
  Target elsewhere;
  elsewhere.open("typing-e2e-bench-elsewhere");
  activate(desktop.get(), s.target.window);
  const std::size_t up_to_trigger = 2 * shorthand.input.size() - 1;
  const std::string all_but_last = shorthand.output.substr(0, shorthand.output.size() - 1);
  for (const Interruption& interruption : interruptions) {
    std::size_t characters = 0;  // of the expansion, where they should not be
    int tries_counted = 0;       // the tries of the kind that the line names
    int keys_left_down = 0;
    for (int run = 0; run < tries; ++run) {
      s.keyboard.type(shorthand.input);
      s.target.wait_for_events(up_to_trigger, 5s);
      std::this_thread::sleep_for(10ms * (run % 5));
      if (interruption.keys.empty()) {
        request_activation(desktop.get(), elsewhere.window);
      } else {
        s.keyboard.press(interruption.keys);
      }
      const std::vector<Received> events = s.target.settle(200ms, 20s);
      keys_left_down += !quorbelin::platform::x11::xtest_keys_down(desktop.get()).empty();
      release_keys_down(desktop.get());
      switch (interruption.expect) {
        case Expect::no_modifiers: {
          std::size_t with_modifiers = 0;
          for (const Received& r : events)
            with_modifiers += is_character_press(r) && (r.modifiers & (ControlMask | Mod1Mask));
          // The user's own characters (the s of Ctrl+S) are not the expansion's.
          with_modifiers -= std::min<std::size_t>(
              with_modifiers,
              std::count_if(interruption.keys.begin(), interruption.keys.end(), is_character));
          characters += with_modifiers;
          tries_counted += typed_text(events).ends_with(shorthand.output);
          break;
        }
        case Expect::stops: {
          auto key = std::find_if(events.begin(), events.end(), [&](const Received& r) {
            return r.press && r.keysym == interruption.keys.back();
          });
          if (key == events.end()) break;
          characters += character_presses(key + 1, events.end());
          tries_counted += !typed_text({events.begin(), key}).ends_with(shorthand.output);
          break;
        }
        case Expect::erases_last: {
          const std::string typed = typed_text(events);
          tries_counted += typed == all_but_last;
          if (typed != all_but_last)
            std::fprintf(
                stderr, "backspace try %d: %zu characters arrived, ending «%s»\n", run + 1,
                typed.size(),
                typed.substr(typed.size() - std::min<std::size_t>(typed.size(), 30)).c_str());
          break;
        }
        case Expect::stays: {
          const std::vector<Received> there = elsewhere.settle(200ms, 20s);
          const std::size_t reached = character_presses(there.begin(), there.end());
          characters += reached;
          if (reached > 0)
            std::fprintf(stderr, "switch try %d (%d ms after the trigger): %zu characters there\n",
                         run + 1, 10 * (run % 5), reached);
          activate(desktop.get(), s.target.window);
          break;
        }
        case Expect::switches_off: {
          s.end_run();
          s.keyboard.type(probe.input + " ");
          const std::string typed = typed_text(s.target.settle(200ms, 5s));
          const bool still_on = typed.find(probe.output) != std::string::npos;
          tries_counted += still_on;
          if (!still_on) {
            s.end_run();
            s.keyboard.tap(s.keyboard.keycode(XK_F3));
            if (!wait_until_on(s, probe)) {
              std::fprintf(stderr, "the program did not switch on again with F3\n");
              std::exit(1);
            }
          }
          break;
        }
      }
      s.end_run();
    }
    std::printf("%-9s right after the trigger of a %zu-char expansion, %d tries", interruption.name,
                shorthand.output.size(), tries);
    switch (interruption.expect) {
      case Expect::no_modifiers:
        std::printf(": characters of it with Control or Alt %zu; whole expansions %d", characters,
                    tries_counted);
        break;
      case Expect::stops:
        std::printf(" (%d amid it): characters of it after the key %zu", tries_counted, characters);
        break;
      case Expect::erases_last:
        std::printf(": the expansion without its last character in %d", tries_counted);
        break;
      case Expect::stays:
        std::printf(": characters of it in the window activated %zu", characters);
        break;
      case Expect::switches_off:
        std::printf(": presses lost (the program still on) %d", tries_counted);
        break;
    }
    std::printf("; XTest keys left down in %d tries\n", keys_left_down);
  }
}

pid_t start_program(const std::string& quorbelin, const std::string& folder) {
  std::string command = "cd '" + folder + "' && exec '" + quorbelin + "' --dev";
  const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
    return 0;
  return pid;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> all_cases = {"rates", "latency", "texts",         "typing-on",
                                              "stops", "kills",   "interruptions", "mixed-rates"};
  std::vector<std::string> cases(argv + std::min(argc, 3), argv + argc);
  if (cases.empty()) cases = all_cases;
  const bool known = std::all_of(cases.begin(), cases.end(), [&](const std::string& c) {
    return std::find(all_cases.begin(), all_cases.end(), c) != all_cases.end();
  });
  if (argc < 3 || !known) {
    std::fprintf(stderr,
                 "usage: typing_e2e_bench QUORBELIN APP_DIR [CASE...]\n"
                 "  CASE: rates latency texts typing-on stops kills interruptions mixed-rates (all "
                 "by default)\n");
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as soon as it is measured
  auto chosen = [&](const char* name) {
    return std::find(cases.begin(), cases.end(), name) != cases.end();
  };
  std::vector<Shorthand> dictionary = read_shorthands(std::string(argv[2]) + "/shorthands.tsv");
  Target target;
  Keyboard keyboard;
  if (!target.display || !keyboard.display) {
    std::fprintf(stderr, "needs an X display\n");
    return 1;
  }
  target.open();
  std::system(("xdotool windowactivate --sync " + std::to_string(target.window)).c_str());
  const bool by_keyboard = keyboard_display_name() != nullptr;
  Session session{target, keyboard, 0};
  if (by_keyboard) {
    std::printf("typing through a keyboard device (the nested server's)\n");
    RoundTripProbe probe;
    (void)type_at_pace(session, rich_text(dictionary, 1000, 5).typed, 30ms);
    std::printf(
        "without the program, 1000 chars at 30 ms per key: longest round trip of another "
        "client %.2f ms\n",
        probe.finish_ms());
    session.end_run();
  }
  session.program = start_program(argv[1], argv[2]);
  const Shorthand& probe = shorthand_of(dictionary, 10);
  if (!wait_until_on(session, probe)) {
    std::fprintf(stderr, "the program did not expand the probe\n");
    kill(session.program, SIGTERM);
    return 1;
  }
  if (chosen("rates") && !by_keyboard) {
    report_rates(session, dictionary);
    report_beyond_layout_rate(session, dictionary);
  }
  if (chosen("latency")) report_latency(session, dictionary);
  if (chosen("texts")) {
    report_typing(session, dictionary, 120ms, 1, 600);
    report_typing(session, dictionary, 30ms, 2, 1500);
    report_typing(session, dictionary, 3ms, 4);
    if (!by_keyboard) report_typing(session, dictionary, 0ms, 4);
  }
  const Shorthand& long_one = shorthand_of(dictionary, 1600);
  if (chosen("typing-on"))
    for (auto pace : {120ms, 60ms, 30ms}) report_typing_on(session, long_one, pace, 10);
  if (chosen("stops")) report_stops(session, long_one, kRuns);
  if (chosen("interruptions")) report_interruptions(session, long_one, probe, kRuns);
  if (chosen("mixed-rates"))
    for (auto pace : {20ms, 10ms, 5ms, 3ms})
      report_mixed_rate(session, dictionary, long_one, pace, kRuns);
  if (chosen("kills")) report_kills(session, long_one, probe, argv[1], argv[2], kRuns);
  kill(session.program, SIGTERM);
  waitpid(session.program, nullptr, 0);
  return 0;
}
