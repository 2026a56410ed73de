#pragma once
// Which keys are down, as the hook recorded their events (all of them, and the user's alone),
// and the keycodes of the keymap the hook follows, which the sender types by.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/input.hpp"
#include "platform/x11/x11_display.hpp"
#include "platform/x11/x11_keyboard.hpp"

namespace quorbelin::platform::x11 {

/// The published keycode table (none before the hook has read a keymap) and active layout.
std::pair<std::shared_ptr<const KeycodeTable>, std::uint32_t> current_keycodes();

/// The keycode that sends a virtual-key code under the table and layout the hook follows
/// (its XKB notifications tell it of every change, while Xlib's own table follows only the
/// core MappingNotify, which a layout switch need not send); Xlib's before the hook has
/// published a table. 0 when no key sends it.
KeyCode lookup_keycode(Display* display, const KeycodeTable* table, std::uint32_t layout,
                       std::uint16_t virtual_key);

/// Whether Caps Lock is on, as the hook follows the keyboard.
bool caps_lock_on();

/// Takes the keys down by a core keymap (XQueryKeymap) as the user's, before the hook records.
void note_keys_held_at_start(const char (&keys)[32]);

/// Whether the user (or another program) holds the key, by the hook's record.
bool user_holds_key(std::uint8_t keycode);

/// Takes a key of the user's keyboards as let go of, whatever the record says: its release was
/// kept by a hold of the keyboards while the applications already had it up (the burst lifted
/// it), so that the release played back reaches no one and the hook never records it.
void note_user_key_let_go(std::uint8_t keycode);

/// Takes the modifiers other than Shift (Ctrl, Alt, AltGr, Super) that a core keymap
/// (XQueryKeymap) shows up as let go, whatever the record says; whether all of them are up.
bool forget_modifiers_up(const char (&keys)[32]);

/// Which Shift and Ctrl keys are down: all that the hook recorded, or the user's alone (a
/// Shift down on XTest's keyboard left out, as `shifts_held_on_xtest` has it).
InitialKeyStates modifier_states(Display* display, bool users_only);

/// The Shift keys that another program holds down on XTest's keyboard, which the program's own
/// keys share, by the hook's record.
std::vector<std::uint8_t> shifts_held_on_xtest();

}  // namespace quorbelin::platform::x11
