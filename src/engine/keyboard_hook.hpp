#pragma once
// The program's one window onto the keyboard and mouse: events of the global input hook
// are tracked (Shift, Ctrl, Caps Lock) and handed to the registered callbacks, never held
// back. Processing is suspended while the program types its own keys; enabled follows the
// on/off state, and special keys arrive even while disabled so that F3 can switch back on.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "platform/input.hpp"

namespace quorbelin {

/// A physical key by its Windows virtual-key code; the keys the program tests are named,
/// any other key is carried by its code.
enum class KeyCode : std::uint16_t {
  backspace = 0x08,
  tab = 0x09,
  return_key = 0x0D,  ///< both Enter keys
  caps_lock = 0x14,
  space = 0x20,
  page_up = 0x21,
  page_down = 0x22,
  end = 0x23,
  home = 0x24,
  left = 0x25,
  up = 0x26,
  right = 0x27,
  down = 0x28,
  c = 0x43,
  v = 0x56,
  y = 0x59,
  z = 0x5A,
  f3 = 0x72,
  left_shift = 0xA0,
  right_shift = 0xA1,
  left_ctrl = 0xA2,
  right_ctrl = 0xA3,
};

/// The key code of a virtual-key code.
constexpr KeyCode key_code(std::uint16_t virtual_key) {
  return static_cast<KeyCode>(virtual_key);
}

/// The virtual-key code of a key code.
constexpr std::uint16_t virtual_key(KeyCode key) {
  return static_cast<std::uint16_t>(key);
}

/// The key of a letter "A" to "Z".
constexpr KeyCode letter_key(char upper) {
  return key_code(static_cast<std::uint16_t>(upper));
}

/// A key press: the text it produced in the foreground window (empty when none) and its key.
struct KeyText {
  std::string text;
  KeyCode key;
  /// Its number among the presses the hook dispatched (`presses_dispatched`); none for a key
  /// that did not come through the hook.
  std::optional<std::uint64_t> press = std::nullopt;
};

/// The code given to special-key callbacks when certain keys are released.
using SpecialKey = std::uint8_t;

/// The special-key codes: V, C, Y, Z with both Ctrl keys held, F3, Return.
namespace special_key {
inline constexpr SpecialKey ctrl_v = 0;
inline constexpr SpecialKey ctrl_c = 1;
inline constexpr SpecialKey ctrl_y = 2;
inline constexpr SpecialKey ctrl_z = 3;
inline constexpr SpecialKey f3 = 4;
inline constexpr SpecialKey return_key = 5;
}  // namespace special_key

/// A key-press callback.
using KeyPressCallback = std::function<void(const KeyText&)>;
/// A click callback.
using ClickCallback = std::function<void()>;
/// A special-key callback.
using SpecialKeyCallback = std::function<void(SpecialKey)>;
/// A callback for a change of the focused window.
using FocusChangeCallback = std::function<void()>;

/// A callback list as dispatch takes it: appending makes a new list, so that the hook
/// thread can call the list it took without holding the lock.
template <typename Callback>
using CallbackList = std::shared_ptr<const std::vector<Callback>>;

/// The hook's state; every field but `dispatched` is read and written under `lock`.
struct HookState {
  mutable std::shared_mutex lock;
  CallbackList<KeyPressCallback> key_press_callbacks;
  CallbackList<ClickCallback> click_callbacks;
  CallbackList<SpecialKeyCallback> special_key_callbacks;
  CallbackList<FocusChangeCallback> focus_change_callbacks;
  bool running = false;     ///< the hook thread has been started
  bool processing = false;  ///< events are dispatched
  bool enabled = false;     ///< key-press and click callbacks are called
  bool caps_lock = false;
  bool shift_left = false;
  bool shift_right = false;
  bool ctrl_left = false;
  bool ctrl_right = false;
  bool moved = false;         ///< the mouse moved since the last button press
  std::uint64_t presses = 0;  ///< key and button presses taken for dispatch so far
  /// The number of the last press whose callbacks have returned; set on the hook thread.
  std::atomic<std::uint64_t> dispatched{0};
};

/// A shared handle to one `HookState`; copies refer to the same state.
struct MouseKeyboardHook {
  std::shared_ptr<HookState> state;

  /// A hook with empty callback lists, everything off, and the key flags read from the
  /// keyboard's current state.
  static MouseKeyboardHook create();

  /// Appends a key-press callback; register before `start`.
  void on_key_press(KeyPressCallback callback) const;
  /// Appends a click callback.
  void on_click(ClickCallback callback) const;
  /// Appends a special-key callback.
  void on_special_key(SpecialKeyCallback callback) const;
  /// Appends a callback for a change of the focused window; called while enabled, as clicks.
  void on_focus_change(FocusChangeCallback callback) const;

  /// Turns processing and enabled on and starts the hook thread unless it runs already.
  void start() const;
  /// Lets key presses and clicks reach their callbacks.
  void enable() const;
  /// Stops key presses and clicks from reaching their callbacks; special keys still do.
  void disable() const;

  /// Stops dispatching (key tracking goes on), around the program's own synthetic keys.
  void suspend_processing() const;
  /// Dispatches events again.
  void resume_processing() const;
  /// Whether events are dispatched.
  bool is_processing() const;

  /// Whether Caps Lock is on.
  bool caps_lock() const;
  /// Whether the left Shift key is held.
  bool shift_left() const;
  /// Whether the right Shift key is held.
  bool shift_right() const;
  /// How many key and mouse button presses have been dispatched (with processing on), their
  /// callbacks returned.
  std::uint64_t presses_dispatched() const;
};

/// The process-wide hook, created on first use and never destroyed.
const MouseKeyboardHook& keyboard_hook();

/// The hook thread's body: marks the hook running and serves the platform's input hook
/// for the life of the process; a failure to install ends the thread silently.
void run_hook_thread(MouseKeyboardHook hook);

/// Handles one event of the platform hook, on the hook thread. The state changes under the
/// write lock; the callbacks run after it is released, so that one may wait for the X
/// server (the click's foreground check) without holding up a thread that reads the hook.
/// The program's own events are only tracked. While processing is suspended the user's key
/// presses reach no callback (the burst on its way tells of them), but the user's special
/// keys, clicks and focus changes do: F3 amid an expansion still switches the program off.
void dispatch_event(const MouseKeyboardHook& hook, const platform::InputEvent& event);

}  // namespace quorbelin
