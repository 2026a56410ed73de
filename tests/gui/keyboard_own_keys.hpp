#pragma once
// Every key of a test comes from a client, which the server serves only after a burst that
// holds it. While a `KeyboardOwnKeys` lives, bursts go unheld, and the test's keys stand in
// for a keyboard's own: the one input that still reaches the server amid a burst.

#include "platform/x11/x11_hook_control.hpp"

namespace quorbelin::test_support {

struct KeyboardOwnKeys {
  KeyboardOwnKeys() { platform::x11::hold_server_in_bursts(false); }
  ~KeyboardOwnKeys() { platform::x11::hold_server_in_bursts(true); }
  KeyboardOwnKeys(const KeyboardOwnKeys&) = delete;
  KeyboardOwnKeys& operator=(const KeyboardOwnKeys&) = delete;
};

}  // namespace quorbelin::test_support
