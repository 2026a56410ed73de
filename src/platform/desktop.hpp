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

/// Makes a lost connection to the display (the X server's death, most often) end the process
/// at once with exit code 1, once, whichever thread finds it first. Call it after the GUI
/// toolkit has opened its own connection: the toolkit puts in a handler of its own then.
void end_process_when_display_lost();

}  // namespace quorbelin::platform
