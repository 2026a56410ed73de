#pragma once
// The two borderless "busy" windows: the splash window of the start-up and the loading
// window a web request may show, with the task that hides either of them.

#include <optional>

#include "base/gui_tasks.hpp"

namespace quorbelin {

/// GUI task: shows the splash window with its rotating posters and hands it straight back;
/// none when a poster cannot be loaded.
std::optional<OutcomeReceiver> build_splash_window(const std::optional<GuiValue>& argument);

/// GUI task: shows the loading window (gradient, animation, logo) and hands it straight
/// back; none when the animation or the logo cannot be loaded.
std::optional<OutcomeReceiver> build_loading_window(const std::optional<GuiValue>& argument);

/// GUI task: hides the window carried by a `Window` value; any other value does nothing.
std::optional<OutcomeReceiver> hide_window(const std::optional<GuiValue>& argument);

/// Worker threads only: hides the loading window that `build_loading_window` handed back
/// and waits until it is hidden; none or any other value returns at once.
void close_loading_window(std::optional<GuiValue> value);

/// Has web requests that ask for it show this loading window while they run.
void install_loading_window();

}  // namespace quorbelin
