#pragma once
// XTest's keyboards: the devices through which every client's synthetic keys come (the
// program's own and any other program's), told from a keyboard's own by the property the
// server gives them, and the keys they hold down.

#include <cstdint>
#include <vector>

#include "platform/x11/x11_display.hpp"

namespace quorbelin::platform::x11 {

/// Whether the slave device with this id is one of XTest's.
bool is_xtest_device(Display* display, int device_id);

/// The keyboards of the user's: the slave keyboards that are not XTest's.
std::vector<int> user_keyboards(Display* display);

/// The keyboard of the user's that holds the key down now; -1 when none does.
int keyboard_holding(Display* display, std::uint8_t keycode);

/// The keycodes that XTest's keyboards hold down now (not those of a keyboard's own).
std::vector<std::uint8_t> xtest_keys_down(Display* display);

}  // namespace quorbelin::platform::x11
