#pragma once
// The start-up worker brings the program from a running GUI loop to a switched-on shorthand
// assistant, in a fixed order; any failure on the way shows one error dialog and ends the
// process.

#include <optional>

#include "app/args.hpp"
#include "base/gui_tasks.hpp"

namespace quorbelin {

/// The exit code of a failed start: -1, which the process reports as 255.
inline constexpr int kStartFailureExitCode = -1;

/// The start-up worker: runs once on its own thread after the GUI is ready.
void startup_worker(Args args);

/// What the splash task handed back (a `Window`), none before it ran or when no splash could
/// be built.
std::optional<GuiValue> splash_window();

}  // namespace quorbelin
