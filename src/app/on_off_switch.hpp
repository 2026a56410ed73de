#pragma once
// The one way to switch the program on or off: `is_active`, the foreground check, the hook's
// callbacks, the window sensor and the tray's check mark, icon and tooltip move together,
// optionally announced by a desktop notification.

#include <mutex>
#include <string>

#include "app/tray_bar.hpp"

namespace quorbelin {

/// Held for the whole of a switch, so switches never overlap; the first lock in the program's
/// lock order.
std::mutex& state_change_lock();

/// The absolute, canonical path of "./images/logo.png", worked out on first use and kept;
/// empty when the file cannot be resolved.
const std::string& notification_icon_path();

/// Switches the program on or off, with a notification when `notify` is set. Blocks while
/// another switch runs. Never call it on the hook thread or while holding `tray_handle`'s lock.
void set_active_state(bool active, bool notify);

/// The tray listener: a double click flips `is_active` and switches to the new value.
void on_tray_icon_event(TrayEvent event);

}  // namespace quorbelin
