#pragma once
// Desktop facilities of the windows: opening a web address in the user's browser and
// asking the window manager to bring one of our windows to the foreground.

#include <cstdint>
#include <string>

#include "base/result.hpp"

namespace quorbelin::platform {

/// Opens the address in the default browser; fails when no opener could be started.
Status open_web_address(const std::string& url);

/// Asks the window manager to activate and raise the native window; a refusal is ignored.
void bring_window_to_front(std::uint64_t native_window);

}  // namespace quorbelin::platform
