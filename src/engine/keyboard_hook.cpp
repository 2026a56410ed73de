#include "engine/keyboard_hook.hpp"

#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>

namespace quorbelin {
namespace {

bool is_ctrl_letter(KeyCode key) {
  return key == KeyCode::v || key == KeyCode::c || key == KeyCode::y || key == KeyCode::z;
}

// Both Ctrl keys at once, not either one: a single Ctrl with V is an ordinary key press.
bool both_ctrl_held(const HookState& s) {
  return s.ctrl_left && s.ctrl_right;
}

bool* modifier_flag(HookState& s, KeyCode key) {
  switch (key) {
    case KeyCode::left_shift:
      return &s.shift_left;
    case KeyCode::right_shift:
      return &s.shift_right;
    case KeyCode::left_ctrl:
      return &s.ctrl_left;
    case KeyCode::right_ctrl:
      return &s.ctrl_right;
    default:
      return nullptr;
  }
}

// Runs whatever the switches say, so that the Shift keys the program itself presses while
// processing is suspended are tracked too.
void track_keys(HookState& s, const platform::InputEvent& event) {
  if (auto* down = std::get_if<platform::KeyDownEvent>(&event)) {
    KeyCode key = key_code(down->virtual_key);
    if (bool* flag = modifier_flag(s, key)) *flag = true;
    if (key == KeyCode::caps_lock) s.caps_lock = !s.caps_lock;  // auto-repeat flips too
  } else if (auto* up = std::get_if<platform::KeyUpEvent>(&event)) {
    if (bool* flag = modifier_flag(s, key_code(up->virtual_key))) *flag = false;
  }
}

bool is_own(const platform::InputEvent& event) {
  if (const auto* down = std::get_if<platform::KeyDownEvent>(&event)) return down->own;
  if (const auto* up = std::get_if<platform::KeyUpEvent>(&event)) return up->own;
  return false;
}

// What one event calls once the lock is released, and the press it counts.
struct Calls {
  CallbackList<KeyPressCallback> key_press;
  KeyText pressed{{}, KeyCode{0}};
  CallbackList<SpecialKeyCallback> special;
  SpecialKey code = 0;
  CallbackList<ClickCallback> click;
  CallbackList<FocusChangeCallback> focus_change;
  std::optional<std::uint64_t> press;
};

void on_key_down(HookState& s, const platform::KeyDownEvent& down, Calls& calls) {
  const std::uint64_t press = ++s.presses;
  calls.press = press;
  KeyCode key = key_code(down.virtual_key);
  if (key == KeyCode::f3 || key == KeyCode::return_key) return;
  if (is_ctrl_letter(key) && both_ctrl_held(s)) return;
  if (!s.enabled) return;
  calls.key_press = s.key_press_callbacks;
  calls.pressed = KeyText{down.text, key, press};
}

std::optional<SpecialKey> special_key_of(const HookState& s, KeyCode key) {
  if (key == KeyCode::f3) return special_key::f3;
  if (key == KeyCode::return_key) return special_key::return_key;
  if (!both_ctrl_held(s)) return std::nullopt;
  switch (key) {
    case KeyCode::v:
      return special_key::ctrl_v;
    case KeyCode::c:
      return special_key::ctrl_c;
    case KeyCode::y:
      return special_key::ctrl_y;
    case KeyCode::z:
      return special_key::ctrl_z;
    default:
      return std::nullopt;
  }
}

void on_key_up(HookState& s, const platform::KeyUpEvent& up, Calls& calls) {
  std::optional<SpecialKey> code = special_key_of(s, key_code(up.virtual_key));
  if (!code) return;
  calls.special = s.special_key_callbacks;
  calls.code = *code;
}

// Takes the event into the state and says what it calls.
void handle_event(HookState& s, const platform::InputEvent& event, Calls& calls) {
  std::visit(
      [&s, &calls](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, platform::KeyDownEvent>) on_key_down(s, e, calls);
        if constexpr (std::is_same_v<E, platform::KeyUpEvent>) on_key_up(s, e, calls);
        if constexpr (std::is_same_v<E, platform::ButtonDownEvent>) {
          calls.press = ++s.presses;
          s.moved = false;
        }
        if constexpr (std::is_same_v<E, platform::ButtonUpEvent>) {
          if (!s.moved && s.enabled) calls.click = s.click_callbacks;
        }
        if constexpr (std::is_same_v<E, platform::MouseMoveEvent>) s.moved = true;
        if constexpr (std::is_same_v<E, platform::FocusChangeEvent>) {
          if (s.enabled) calls.focus_change = s.focus_change_callbacks;
        }
      },
      event);
}

template <typename Callback, typename... Args>
void call_each(const CallbackList<Callback>& list, const Args&... args) {
  if (!list) return;
  for (const Callback& callback : *list) callback(args...);
}

template <typename Callback>
void append(const MouseKeyboardHook& hook, CallbackList<Callback> HookState::*list,
            Callback callback) {
  std::unique_lock guard(hook.state->lock);
  CallbackList<Callback>& current = hook.state.get()->*list;
  auto next = current ? std::make_shared<std::vector<Callback>>(*current)
                      : std::make_shared<std::vector<Callback>>();
  next->push_back(std::move(callback));
  current = std::move(next);
}

void set_flag(const MouseKeyboardHook& hook, bool HookState::*flag, bool value) {
  std::unique_lock guard(hook.state->lock);
  hook.state.get()->*flag = value;
}

bool read_flag(const MouseKeyboardHook& hook, bool HookState::*flag) {
  std::shared_lock guard(hook.state->lock);
  return hook.state.get()->*flag;
}

}  // namespace

MouseKeyboardHook MouseKeyboardHook::create() {
  auto state = std::make_shared<HookState>();
  platform::InitialKeyStates keys = platform::read_initial_key_states();
  state->caps_lock = keys.caps_lock_on;
  // Each side's key on its own: the generic Shift and Ctrl bits are also set by the right-hand
  // key alone, and by it a left Shift held with the right one could not be told.
  state->shift_left = keys.left_shift_down;
  state->shift_right = keys.right_shift_down;
  state->ctrl_left = keys.left_ctrl_down;
  state->ctrl_right = keys.right_ctrl_down;
  return MouseKeyboardHook{std::move(state)};
}

void MouseKeyboardHook::on_key_press(KeyPressCallback callback) const {
  append(*this, &HookState::key_press_callbacks, std::move(callback));
}

void MouseKeyboardHook::on_click(ClickCallback callback) const {
  append(*this, &HookState::click_callbacks, std::move(callback));
}

void MouseKeyboardHook::on_special_key(SpecialKeyCallback callback) const {
  append(*this, &HookState::special_key_callbacks, std::move(callback));
}

void MouseKeyboardHook::on_focus_change(FocusChangeCallback callback) const {
  append(*this, &HookState::focus_change_callbacks, std::move(callback));
}

void MouseKeyboardHook::start() const {
  set_flag(*this, &HookState::processing, true);
  set_flag(*this, &HookState::enabled, true);
  {
    // Marked here, in one step with the test, so that two quick starts cannot both launch a
    // thread before the first one has marked itself.
    std::unique_lock guard(state->lock);
    if (state->running) return;
    state->running = true;
  }
  std::thread(run_hook_thread, *this).detach();
}

void MouseKeyboardHook::enable() const {
  set_flag(*this, &HookState::enabled, true);
}
void MouseKeyboardHook::disable() const {
  set_flag(*this, &HookState::enabled, false);
}
void MouseKeyboardHook::suspend_processing() const {
  set_flag(*this, &HookState::processing, false);
}
void MouseKeyboardHook::resume_processing() const {
  set_flag(*this, &HookState::processing, true);
}
bool MouseKeyboardHook::is_processing() const {
  return read_flag(*this, &HookState::processing);
}
bool MouseKeyboardHook::caps_lock() const {
  return read_flag(*this, &HookState::caps_lock);
}
bool MouseKeyboardHook::shift_left() const {
  return read_flag(*this, &HookState::shift_left);
}
bool MouseKeyboardHook::shift_right() const {
  return read_flag(*this, &HookState::shift_right);
}

std::uint64_t MouseKeyboardHook::presses_dispatched() const {
  return state->dispatched.load();
}

const MouseKeyboardHook& keyboard_hook() {
  // Never destroyed: the detached hook thread and key threads use it until the process ends.
  static const auto* hook = new MouseKeyboardHook(MouseKeyboardHook::create());
  return *hook;
}

void run_hook_thread(MouseKeyboardHook hook) {
  set_flag(hook, &HookState::running, true);
  // An installation failure is not reported: no event will ever arrive.
  (void)platform::run_input_hook(
      [&hook](const platform::InputEvent& event) { dispatch_event(hook, event); });
}

void dispatch_event(const MouseKeyboardHook& hook, const platform::InputEvent& event) {
  HookState& s = *hook.state;
  Calls calls;
  {
    std::unique_lock guard(s.lock);
    track_keys(s, event);
    if (is_own(event)) return;
    const auto* down = std::get_if<platform::KeyDownEvent>(&event);
    if (down && (down->kept_by_burst || !s.processing)) return;
    handle_event(s, event, calls);
  }
  call_each(calls.key_press, calls.pressed);
  call_each(calls.special, calls.code);
  call_each(calls.click);
  call_each(calls.focus_change);
  // Counted once its callbacks have queued the key, so that a reader who sees the count
  // finds the key queued.
  if (calls.press) s.dispatched.store(*calls.press);
}

}  // namespace quorbelin
