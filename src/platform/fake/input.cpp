// The in-memory input backend. `run_input_hook` serves one queue of events on its caller's
// thread; every pushed event stands for a keyboard's own. A burst begins once the hook thread
// has handled whatever the user pushed before, as a real hook hands on what reached it before
// the program types. The synthetic key events of a burst join
// the same queue at its end, and `end_key_burst` returns only once the hook thread has handled
// them, as the real backends guarantee; its end action runs on the hook thread before the event
// after the burst. A user key press or button handled while the burst is open is reported as inside
// it. A synthetic key-down gets the text a US keyboard would give it when it is handled, and a
// character typed as itself comes as a key-down with that text and a key-up, so that a program
// that failed to ignore its own keys would be caught.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "base/utf8.hpp"
#include "platform/fake/input_fake.hpp"

namespace quorbelin::platform {
namespace {

constexpr std::uint16_t kShiftLeft = 0xA0, kShiftRight = 0xA1, kCapsLock = 0x14;

struct Queued {
  InputEvent event;
  bool synthetic;
};

struct FakeInput {
  std::mutex lock;
  std::condition_variable changed;
  std::deque<Queued> queue;
  std::uint64_t queued = 0;   // events ever queued
  std::uint64_t handled = 0;  // events ever handed to the handler and returned
  bool handler_busy = false;
  std::size_t active_runs = 0;
  std::size_t runs_entered = 0;
  std::uint64_t stop_requests = 0;
  std::thread::id hook_thread;
  const InputHandler* handler = nullptr;
  std::vector<fake::OutputStep> output;
  InitialKeyStates initial;
  fake::SendFilter filter;
  std::string install_failure;
  bool shift_left = false, shift_right = false, caps_lock = false;
  // The burst on its way: open from its begin until its last event has been handled.
  bool burst_open = false;
  std::uint64_t burst_last = 0;  // `queued` at its last event; 0 while it is built
  bool user_input_inside = false;
  BurstEndAction burst_end_action;  // run by the hook thread once the burst is handled
};

// The burst of the calling thread: its turn and the events held back until its end.
struct OpenBurst {
  std::unique_lock<std::mutex> turn;
  std::vector<fake::SentKeyEvent> events;
};

std::mutex burst_turn;
thread_local OpenBurst* open_burst = nullptr;

// Never destroyed: detached threads of the program may still send while the process ends.
FakeInput& fake_input() {
  static auto* state = new FakeInput;
  return *state;
}

std::string us_layout_text(std::uint16_t vk, bool shifted, bool caps) {
  if (vk >= 0x41 && vk <= 0x5A) {
    char letter = static_cast<char>(vk - 0x41 + ((shifted != caps) ? 'A' : 'a'));
    return std::string(1, letter);
  }
  if (vk >= 0x30 && vk <= 0x39) {
    static const char* shifted_digits = ")!@#$%^&*(";
    return std::string(1, shifted ? shifted_digits[vk - 0x30] : static_cast<char>(vk));
  }
  if (vk == 0x20 || vk == 0x08 || vk == 0x09 || vk == 0x0D || vk == 0x1B) {
    return std::string(1, static_cast<char>(vk));
  }
  return {};
}

// Keeps the Shift and Caps Lock state that synthetic texts depend on; caller holds the lock.
void track_keys(FakeInput& in, const InputEvent& event) {
  if (auto* down = std::get_if<KeyDownEvent>(&event)) {
    if (down->virtual_key == kShiftLeft) in.shift_left = true;
    if (down->virtual_key == kShiftRight) in.shift_right = true;
    if (down->virtual_key == kCapsLock) in.caps_lock = !in.caps_lock;
  } else if (auto* up = std::get_if<KeyUpEvent>(&event)) {
    if (up->virtual_key == kShiftLeft) in.shift_left = false;
    if (up->virtual_key == kShiftRight) in.shift_right = false;
  }
}

void queue_locked(FakeInput& in, InputEvent event, bool synthetic = false) {
  in.queue.push_back({std::move(event), synthetic});
  ++in.queued;
  in.changed.notify_all();
}

// The hook events of one sent event: a character typed as itself is a press and a release.
std::vector<InputEvent> synthetic_events(const fake::SentKeyEvent& sent) {
  if (sent.character != 0) {
    std::string text;
    append_utf8(text, sent.character);
    return {KeyDownEvent{0, text}, KeyUpEvent{0}};
  }
  if (sent.action == KeyAction::up) return {KeyUpEvent{sent.virtual_key}};
  return {KeyDownEvent{sent.virtual_key, {}}};
}

bool is_press(const InputEvent& event) {
  return std::holds_alternative<KeyDownEvent>(event) ||
         std::holds_alternative<ButtonDownEvent>(event);
}

// Takes the next event off the queue as the hook sees it; caller holds the lock.
InputEvent take_event(FakeInput& in, Queued queued) {
  if (auto* down = std::get_if<KeyDownEvent>(&queued.event); down && queued.synthetic) {
    if (down->virtual_key != 0)
      down->text = us_layout_text(down->virtual_key, in.shift_left || in.shift_right, in.caps_lock);
    down->own = true;
  }
  if (auto* up = std::get_if<KeyUpEvent>(&queued.event); up && queued.synthetic) up->own = true;
  if (in.burst_open && !queued.synthetic && is_press(queued.event)) in.user_input_inside = true;
  track_keys(in, queued.event);
  return std::move(queued.event);
}

// Counts the event handled; the end action of the burst that it ended, if any.
BurstEndAction note_handled(FakeInput& in) {
  ++in.handled;
  BurstEndAction ended;
  if (in.burst_open && in.burst_last != 0 && in.handled >= in.burst_last) {
    in.burst_open = false;
    ended = std::move(in.burst_end_action);
    in.burst_end_action = nullptr;
  }
  in.changed.notify_all();
  return ended;
}

void serve_queue(FakeInput& in, std::unique_lock<std::mutex>& guard, const InputHandler& handler,
                 std::uint64_t stops_at_entry) {
  for (;;) {
    in.changed.wait(guard, [&] { return !in.queue.empty() || in.stop_requests != stops_at_entry; });
    if (in.queue.empty()) return;
    InputEvent event = take_event(in, std::move(in.queue.front()));
    in.queue.pop_front();
    in.handler_busy = true;
    guard.unlock();
    handler(event);
    guard.lock();
    if (BurstEndAction ended = note_handled(in)) {
      guard.unlock();
      ended();
      guard.lock();
    }
    in.handler_busy = false;
    in.changed.notify_all();
  }
}

void begin_burst(OpenBurst& burst) {
  FakeInput& in = fake_input();
  {
    std::unique_lock guard(in.lock);
    const std::uint64_t before = in.queued;
    if (in.active_runs > 0 && in.hook_thread != std::this_thread::get_id())
      in.changed.wait(guard, [&] { return in.handled >= before || in.active_runs == 0; });
  }
  burst.turn = std::unique_lock(burst_turn);
  burst.events.clear();
  std::lock_guard guard(in.lock);
  in.burst_open = true;
  in.burst_last = 0;
  in.user_input_inside = false;
  open_burst = &burst;
}

// Hands the burst's events to the hook and waits until it has handled them (and run the
// end action); whether the hook thread took the end action.
bool deliver_burst(FakeInput& in, std::unique_lock<std::mutex>& guard, const OpenBurst& burst,
                   const BurstEndAction& at_end) {
  if (in.active_runs == 0 || burst.events.empty()) return false;
  if (in.hook_thread == std::this_thread::get_id()) {
    // Sent from inside the handler: nothing else can serve it, so it is handled here.
    const InputHandler* handler = in.handler;
    for (const fake::SentKeyEvent& sent : burst.events) {
      for (InputEvent& synthetic : synthetic_events(sent)) {
        InputEvent event = take_event(in, {std::move(synthetic), true});
        guard.unlock();
        (*handler)(event);
        guard.lock();
      }
    }
    return false;
  }
  for (const fake::SentKeyEvent& sent : burst.events)
    for (InputEvent& synthetic : synthetic_events(sent))
      queue_locked(in, std::move(synthetic), true);
  in.burst_last = in.queued;
  in.burst_end_action = at_end;
  std::uint64_t mine = in.queued;
  in.changed.wait(guard,
                  [&] { return (in.handled >= mine && !in.handler_busy) || in.active_runs == 0; });
  // A hook that stopped before the burst's end leaves the action to the caller.
  const bool taken = !in.burst_end_action;
  in.burst_end_action = nullptr;
  return taken;
}

BurstOutcome end_burst(const BurstEndAction& at_end = {}) {
  OpenBurst* burst = open_burst;
  if (!burst) {
    if (at_end) at_end();
    return BurstOutcome::intact;
  }
  FakeInput& in = fake_input();
  std::unique_lock guard(in.lock);
  const bool taken = deliver_burst(in, guard, *burst, at_end);
  in.burst_open = false;
  BurstOutcome outcome =
      in.user_input_inside ? BurstOutcome::user_input_inside : BurstOutcome::intact;
  open_burst = nullptr;
  guard.unlock();
  burst->turn.unlock();
  if (!taken && at_end) at_end();
  return outcome;
}

OpenBurst& thread_burst() {
  static thread_local OpenBurst burst;
  return burst;
}

// Sends one event in the open burst, or in a burst of its own.
bool send_event(const fake::SentKeyEvent& sent) {
  if (!open_burst) {
    begin_burst(thread_burst());
    bool inserted = send_event(sent);
    (void)end_burst();
    return inserted;
  }
  FakeInput& in = fake_input();
  fake::SendFilter filter;
  {
    std::lock_guard guard(in.lock);
    filter = in.filter;
  }
  if (filter && !filter(sent)) return false;
  std::lock_guard guard(in.lock);
  in.output.emplace_back(sent);
  open_burst->events.push_back(sent);
  return true;
}

}  // namespace

Status run_input_hook(const InputHandler& handler) {
  FakeInput& in = fake_input();
  std::unique_lock guard(in.lock);
  if (!in.install_failure.empty()) return fail(in.install_failure);
  ++in.runs_entered;
  ++in.active_runs;
  in.hook_thread = std::this_thread::get_id();
  in.handler = &handler;
  in.changed.notify_all();
  serve_queue(in, guard, handler, in.stop_requests);
  --in.active_runs;
  in.hook_thread = {};
  in.handler = nullptr;
  in.changed.notify_all();
  return {};
}

// The fake keyboard ends with the process.
void guard_synthetic_keys() {}
void run_key_watch_if_asked(int, char**) {}

InitialKeyStates read_initial_key_states() {
  FakeInput& in = fake_input();
  std::lock_guard guard(in.lock);
  return in.initial;
}

// The fake's user holds what the test set, whatever the program sends.
InitialKeyStates read_held_key_states() {
  return read_initial_key_states();
}

void begin_key_burst() {
  if (open_burst) return;  // bursts do not nest: the open one goes on
  begin_burst(thread_burst());
  FakeInput& in = fake_input();
  std::lock_guard guard(in.lock);
  in.output.emplace_back(fake::BurstBegin{});
}

BurstOutcome end_key_burst(const BurstEndAction& at_end, const UserInputRepair&) {
  if (!open_burst) {
    if (at_end) at_end();
    return BurstOutcome::intact;
  }
  {
    FakeInput& in = fake_input();
    std::lock_guard guard(in.lock);
    in.output.emplace_back(fake::BurstEnd{});
  }
  return end_burst(at_end);
}

bool send_key_event(KeyAction action, std::uint16_t virtual_key) {
  return send_event({action, virtual_key});
}

bool send_character(char32_t character) {
  return send_event(fake::typed_character(character));
}

void pause_ms(unsigned milliseconds) {
  {
    FakeInput& in = fake_input();
    std::lock_guard guard(in.lock);
    in.output.emplace_back(fake::Pause{milliseconds});
  }
  // Inside a burst the pause holds back the burst's next event, which the hook gets later.
  if (!open_burst) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

namespace fake {

void push_input_event(InputEvent event) {
  FakeInput& in = fake_input();
  std::lock_guard guard(in.lock);
  queue_locked(in, std::move(event));
}

void push_key_tap(std::uint16_t virtual_key, std::string text) {
  FakeInput& in = fake_input();
  std::lock_guard guard(in.lock);
  queue_locked(in, KeyDownEvent{virtual_key, std::move(text)});
  queue_locked(in, KeyUpEvent{virtual_key});
}

bool wait_input_idle(std::chrono::milliseconds timeout) {
  FakeInput& in = fake_input();
  std::unique_lock guard(in.lock);
  return in.changed.wait_for(guard, timeout, [&] { return in.queue.empty() && !in.handler_busy; });
}

bool wait_input_hook_running(std::chrono::milliseconds timeout) {
  FakeInput& in = fake_input();
  std::unique_lock guard(in.lock);
  return in.changed.wait_for(guard, timeout, [&] { return in.active_runs > 0; });
}

void stop_input_hook() {
  FakeInput& in = fake_input();
  std::unique_lock guard(in.lock);
  ++in.stop_requests;
  in.changed.notify_all();
  in.changed.wait(guard, [&] { return in.active_runs == 0; });
}

std::size_t input_hook_runs() {
  FakeInput& in = fake_input();
  std::lock_guard guard(in.lock);
  return in.runs_entered;
}

std::vector<SentKeyEvent> sent_key_events() {
  std::vector<SentKeyEvent> keys;
  for (const OutputStep& step : output_steps()) {
    if (auto* key = std::get_if<SentKeyEvent>(&step)) keys.push_back(*key);
  }
  return keys;
}

std::vector<OutputStep> output_steps() {
  FakeInput& in = fake_input();
  std::lock_guard guard(in.lock);
  return in.output;
}

void clear_output() {
  FakeInput& in = fake_input();
  std::lock_guard guard(in.lock);
  in.output.clear();
}

void set_initial_key_states(const InitialKeyStates& states) {
  FakeInput& in = fake_input();
  std::lock_guard guard(in.lock);
  in.initial = states;
  in.shift_left = states.left_shift_down;
  in.shift_right = states.right_shift_down;
  in.caps_lock = states.caps_lock_on;
}

void set_send_filter(SendFilter filter) {
  FakeInput& in = fake_input();
  std::lock_guard guard(in.lock);
  in.filter = std::move(filter);
}

void set_hook_install_failure(std::string reason) {
  FakeInput& in = fake_input();
  std::lock_guard guard(in.lock);
  in.install_failure = std::move(reason);
}

void reset_input() {
  stop_input_hook();
  FakeInput& in = fake_input();
  std::lock_guard guard(in.lock);
  in.handled += in.queue.size();  // dropped events count as handled for the sequence numbers
  in.queue.clear();
  in.runs_entered = 0;
  in.output.clear();
  in.initial = {};
  in.filter = nullptr;
  in.install_failure.clear();
  in.shift_left = in.shift_right = in.caps_lock = false;
  in.burst_open = false;
  in.user_input_inside = false;
}

}  // namespace fake
}  // namespace quorbelin::platform
