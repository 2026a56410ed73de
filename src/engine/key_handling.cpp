#include "engine/key_handling.hpp"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <string_view>
#include <system_error>
#include <thread>
#include <variant>

#include "base/debug_log.hpp"
#include "base/flags.hpp"
#include "base/utf8.hpp"
#include "engine/synthetic_typing.hpp"
#include "engine/text_case.hpp"
#include "engine/typing_buffer.hpp"

namespace quorbelin {
namespace {

// The ordered key handling: one worker takes the keys in the order the hook queued them.
// `pending` counts queued keys, the key in hand and live special-key threads. The worker is
// joined by `stop_key_handling`; a special-key thread is short-lived and detached (a joinable
// one would wait for a join after its work), and the stop waits for its `finish_one`, after
// which it touches nothing but this never-destroyed state.
// A change of the focused window, queued among the keys: keys typed before it belong to the
// window before, those after it to the new one.
struct FocusChanged {};
using KeyWorkItem = std::variant<KeyText, FocusChanged>;

struct KeyWork {
  std::mutex lock;
  std::condition_variable changed;
  std::deque<KeyWorkItem> queue;
  std::thread worker;
  bool stopping = false;
  std::size_t pending = 0;
  ActiveStateSwitch active_switch;
  ForegroundCheck foreground_check;
};

// Never destroyed: the hook thread calls in until the process ends.
KeyWork& key_work() {
  static auto* work = new KeyWork;
  return *work;
}

void finish_one(KeyWork& work) {
  std::lock_guard guard(work.lock);
  --work.pending;
  work.changed.notify_all();
}

// Takes the keys until a stop finds the queue empty.
void key_worker(KeyWork& work) {
  std::unique_lock guard(work.lock);
  for (;;) {
    work.changed.wait(guard, [&] { return work.stopping || !work.queue.empty(); });
    if (work.queue.empty()) return;
    KeyWorkItem item = std::move(work.queue.front());
    work.queue.pop_front();
    guard.unlock();
    if (const auto* key = std::get_if<KeyText>(&item))
      typed_key_thread(*key);
    else
      on_focus_change();
    guard.lock();
    --work.pending;
    work.changed.notify_all();
  }
}

// The key whose press typed the character, as far as the key handling tells keys apart.
KeyCode key_typing(char c) {
  switch (c) {
    case '\b':
      return KeyCode::backspace;
    case '\t':
      return KeyCode::tab;
    case ' ':
      return KeyCode::space;
    default:
      return key_code(0);  // a character key
  }
}

bool program_sees_typing() {
  return is_active.load() && foreground_selected.load();
}

// A key typed ahead of a replacement can be erased and typed again after it when it put one
// plain character on the screen, or none and moved nothing (Shift, Caps Lock, or Ctrl, Alt,
// AltGr and Super alone, for which the replacement waits while they are held).
bool retype(const KeyText& key, std::string& text) {
  if (key.key == KeyCode::left_shift || key.key == KeyCode::right_shift ||
      key.key == KeyCode::caps_lock || platform::is_command_modifier(virtual_key(key.key)))
    return true;
  if (!is_one_printable_character(key.text)) return false;
  text += key.text;
  return true;
}

// The keys the user pressed after the key numbered `press` that the hook has dispatched
// already: they reached the application before the replacement of that key will. Their
// text when all of them are waiting here and can be typed again; none when one cannot, or
// went elsewhere (a click, F3 or Return, a key taken while the program was off).
std::optional<std::string> keys_typed_after(std::optional<std::uint64_t> press) {
  if (!press) return std::string();
  // The count may still stand before this key's own: the hook counts a press once its
  // callbacks have returned, and this worker may have taken the key before that.
  const std::uint64_t dispatched = keyboard_hook().presses_dispatched();
  KeyWork& work = key_work();
  std::lock_guard guard(work.lock);
  std::string text;
  std::uint64_t waiting = 0;
  for (const KeyWorkItem& item : work.queue) {
    const auto* key = std::get_if<KeyText>(&item);
    if (!key) return std::nullopt;  // the focus went to another window meanwhile
    if (!key->press || *key->press <= *press || *key->press > dispatched) continue;
    if (!retype(*key, text)) return std::nullopt;
    ++waiting;
  }
  if (dispatched > *press && waiting != dispatched - *press) return std::nullopt;
  return text;
}

// The installed foreground check's answer; none installed finds no selected application.
bool foreground_app_selected() {
  ForegroundCheck check;
  {
    KeyWork& work = key_work();
    std::lock_guard guard(work.lock);
    check = work.foreground_check;
  }
  return check && check();
}

bool is_one_character(std::string_view text) {
  if (text.empty()) return false;
  const Utf8Char first = read_utf8_char(text, 0);
  return first.valid && first.length == text.size();
}

void apply_backspace(TypingState& state) {
  std::string& buffer = state.typing_buffer;
  if (!buffer.empty()) {
    // The key erases one character on the screen, however many bytes it takes here.
    const std::size_t last = utf8_start_of_last(buffer, 1);
    char removed = buffer[last];
    buffer.erase(last);
    // A removed space keeps a pending capital: the sentence end before it still counts.
    if (removed == '\t' || removed == '!' || removed == '.' || removed == '?') {
      state.capitalize_pending = false;
    }
  }
  if (buffer.empty()) state.capitalize_pending = false;
}

}  // namespace

std::mutex& output_lock() {
  static auto* lock = new std::mutex;
  return *lock;
}

namespace {

void queue_key_work(KeyWorkItem item) {
  KeyWork& work = key_work();
  std::lock_guard guard(work.lock);
  if (work.stopping) return;
  if (!work.worker.joinable()) {
    try {
      work.worker = std::thread(key_worker, std::ref(work));
    } catch (const std::system_error& error) {
      debug_log(std::string("Key handling cannot start: ") + error.what());
      return;
    }
  }
  work.queue.push_back(std::move(item));
  ++work.pending;
  work.changed.notify_all();
}

}  // namespace

void spawn_typed_key_thread(const KeyText& key) {
  if (!program_sees_typing()) return;
  queue_key_work(key);
}

void spawn_focus_change() {
  if (!is_active.load()) return;
  queue_key_work(FocusChanged{});
}

namespace {
// When a change of the focus last reset the typing state, as steady-clock ticks; 0 once taken.
std::atomic<std::int64_t> focus_change_reset_at{0};
}  // namespace

void on_focus_change() {
  if (!is_active.load()) return;
  debug_log("Focus change buffer reset");
  reset_typing_state();
  focus_change_reset_at.store(std::chrono::steady_clock::now().time_since_epoch().count());
  foreground_selected.store(foreground_app_selected());
}

bool take_focus_change_reset(std::chrono::steady_clock::duration within) {
  const std::int64_t at = focus_change_reset_at.exchange(0);
  const auto since = std::chrono::steady_clock::now() -
                     std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(at));
  return at != 0 && since <= within;
}

void typed_key_thread(const KeyText& key) {
  switch (key.key) {
    case KeyCode::backspace:
      with_typing_state(apply_backspace);
      return;
    case KeyCode::left:
    case KeyCode::up:
    case KeyCode::right:
    case KeyCode::down:
      if (program_sees_typing()) reset_typing_state();
      return;
    case KeyCode::home:
    case KeyCode::end:
    case KeyCode::page_up:
    case KeyCode::page_down:
      return;
    case KeyCode::space:
      if (!user_space_rejoin_action.load()) {
        expand_typed_text("\t", key.press);  // spaces are kept as tabs, whatever the key made
        return;
      }
      [[fallthrough]];
    case KeyCode::tab:
      if (!key.text.empty()) expand_typed_text(key.text, key.press);
      return;
    default:
      // One character: letters of any script, digits, punctuation and control characters such
      // as Escape's. Those of several bytes join the buffer too, so that it stays true to the
      // screen for what erases back over them.
      if (is_one_character(key.text)) expand_typed_text(key.text, key.press);
      return;
  }
}

void expand_typed_text(std::string text, std::optional<std::uint64_t> press) {
  std::optional<Replacement> replacement = update_typing_buffer(std::move(text));
  if (!replacement || (replacement->new_text.empty() && replacement->clear_amount == 0)) return;
  std::string typed = std::move(replacement->new_text);
  if (!user_space_rejoin_action.load()) {
    for (char& c : typed) {
      if (c == '\t') c = ' ';
    }
  }
  // Keys the user typed after this one may have reached the application while it was
  // decided: they stand after the text the replacement erases, so they are erased with it
  // and typed again after it, and handled in their turn as usual.
  // Asked while other input may be held (where the platform holds it): its debug line waits
  // until the replacement is out, as a stalled reader of the output must not hold the desktop.
  bool typed_again = false;
  auto typed_ahead = [press, &typed_again]() {
    std::optional<std::string> ahead = keys_typed_after(press);
    typed_again = ahead && !ahead->empty();
    return ahead;
  };
  platform::BurstOutcome outcome;
  std::string typed_on;
  {
    std::lock_guard guard(output_lock());
    outcome = type_text(keyboard_hook(), typed, replacement->clear_amount, typed_ahead, &typed_on);
  }
  if (typed_again) debug_log("Keys typed ahead of a replacement typed again after it");
  // The user's key reached the application amid the replacement (or ahead of it, and could
  // not be typed again), and the engine never saw it there: the text around the caret is no
  // longer known, as after a click.
  if (outcome == platform::BurstOutcome::user_input_inside) {
    debug_log("User input inside a replacement: typing state reset");
    reset_typing_state();
    return;
  }
  // The characters the user typed while it was sent now stand after it: they are taken as
  // typed there (a Backspace among them too), before the keys that came after them, which
  // wait in the queue.
  if (!typed_on.empty()) debug_log("Keys typed amid a replacement typed again after it");
  for (std::size_t at = 0; at < typed_on.size();) {
    const std::size_t end = utf8_boundary_from(typed_on, at + 1);
    std::string character = typed_on.substr(at, end - at);
    const KeyCode key = key_typing(character[0]);
    typed_key_thread(KeyText{std::move(character), key, press});
    at = end;
  }
}

void spawn_special_key_thread(SpecialKey code) {
  KeyWork& work = key_work();
  {
    std::lock_guard guard(work.lock);
    if (work.stopping) return;
    ++work.pending;
  }
  try {
    std::thread([code, &work] {
      special_key_thread(code);
      finish_one(work);
    }).detach();
  } catch (const std::system_error& error) {
    debug_log(std::string("Special key cannot be handled: ") + error.what());
    finish_one(work);
  }
}

void special_key_thread(SpecialKey code) {
  if (code == special_key::f3) {
    // One atomic step, so that F3 and the tray's double click never both compute the same
    // new state from one old value; the switch then stores that value again.
    bool now_active = flip_is_active();
    ActiveStateSwitch change;
    {
      KeyWork& work = key_work();
      std::lock_guard guard(work.lock);
      change = work.active_switch;
    }
    if (change) change(now_active, false);
    return;
  }
  if (code <= special_key::ctrl_z || code == special_key::return_key) {
    if (program_sees_typing()) reset_typing_state();
  }
}

void on_mouse_click() {
  if (is_active.load() && (foreground_selected.load() || last_click_selected.load())) {
    reset_typing_state();
  }
  const bool answer = foreground_app_selected();
  foreground_selected.store(answer);
  last_click_selected.store(answer);
}

void set_active_state_switch(ActiveStateSwitch change) {
  KeyWork& work = key_work();
  std::lock_guard guard(work.lock);
  work.active_switch = std::move(change);
}

void set_foreground_check(ForegroundCheck check) {
  KeyWork& work = key_work();
  std::lock_guard guard(work.lock);
  work.foreground_check = std::move(check);
}

void stop_key_handling() {
  KeyWork& work = key_work();
  std::thread worker;
  {
    std::lock_guard guard(work.lock);
    work.stopping = true;
    worker = std::move(work.worker);
    work.changed.notify_all();
  }
  if (worker.joinable()) worker.join();
  std::unique_lock guard(work.lock);
  work.changed.wait(guard, [&] { return work.pending == 0; });
  work.stopping = false;
}

bool wait_until_keys_handled(std::chrono::milliseconds timeout) {
  KeyWork& work = key_work();
  std::unique_lock guard(work.lock);
  return work.changed.wait_for(guard, timeout, [&] { return work.pending == 0; });
}

}  // namespace quorbelin
