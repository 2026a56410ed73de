#pragma once
// The program's callbacks on the global input hook. Accepted key presses go to one worker
// thread, first in first out, so each key's erasing and typing ends before the next key is
// handled while the hook thread never waits; special keys run on short-lived threads of
// their own; the click callback does its short work on the hook thread.

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "engine/keyboard_hook.hpp"

namespace quorbelin {

/// The answer of the foreground check made at the previous mouse click.
inline std::atomic<bool> last_click_selected{false};

/// Held while a replacement is erased and typed, so one reaches the screen at a time.
std::mutex& output_lock();

/// The key-press callback: hands the key to the ordered key handling while the program is
/// on and a selected application is in front; returns at once.
void spawn_typed_key_thread(const KeyText& key);

/// Handles one accepted key press (the key rules), on the key-handling worker.
void typed_key_thread(const KeyText& key);

/// Feeds one text to the typing buffer and erases and types the replacement it causes;
/// `press` is the number of the key press that typed it (see `KeyText::press`).
void expand_typed_text(std::string text, std::optional<std::uint64_t> press = std::nullopt);

/// The focus-change callback: queues the change among the keys, so that the keys typed
/// after it never complete a shorthand begun in the window before; returns at once.
void spawn_focus_change();

/// Handles a change of the focused window on the key-handling worker: the typing state is
/// reset and the foreground application checked again, while the program is on.
void on_focus_change();

/// Whether a change of the focused window has reset the typing state within the last
/// `within` and no one has taken that reset yet; takes it. The window sensor, which sees a
/// switch up to a look later, then need not reset again what the user typed since.
bool take_focus_change_reset(std::chrono::steady_clock::duration within);

/// The special-key callback: handles the code on a new thread; returns at once.
void spawn_special_key_thread(SpecialKey code);

/// Handles one special key: F3 switches the program on or off, the others reset the typing
/// state.
void special_key_thread(SpecialKey code);

/// The click callback, on the hook thread: resets the typing state when it may be stale and
/// checks the foreground application again.
void on_mouse_click();

/// The on/off switch that F3 calls: `set_active_state`(active, notify).
using ActiveStateSwitch = std::function<void(bool active, bool notify)>;

/// Installs the on/off switch for F3; until one is installed F3 only flips `is_active`.
void set_active_state_switch(ActiveStateSwitch change);

/// The question the click callback asks: is the foreground window's application selected?
using ForegroundCheck = std::function<bool()>;

/// Installs the foreground check for clicks (the window sensor's); until one is installed a
/// click finds no selected application in front.
void set_foreground_check(ForegroundCheck check);

/// Ends the key handling's threads, as the process's end needs: keys and special keys that
/// arrive meanwhile are dropped, those accepted before are handled (the keys in order), the
/// worker is joined and the special keys' threads are done with everything but this module's
/// never-destroyed state. Keys accepted afterwards start it again, so stop the hook first to
/// keep it stopped. Never call it from the key handling's own threads.
void stop_key_handling();

/// Waits until every accepted key and every special key has been handled; false on timeout.
bool wait_until_keys_handled(std::chrono::milliseconds timeout);

}  // namespace quorbelin
