#pragma once
// The actions behind the tray menu's entries. They run on the tray dispatch thread one event
// at a time; the ones that wait for the user (Settings, Close) wait on threads of their own so
// that the tray stays responsive.

#include "app/tray_bar.hpp"

namespace quorbelin {

/// Active: switches to the opposite of the entry's check mark, with a notification.
void on_active_item(TrayEvent event);

/// Settings: starts `settings_panel_thread` and returns at once.
void on_settings_item(TrayEvent event);
/// Opens the main window and waits until it is closed again.
void settings_panel_thread();

/// About: opens the About window (built on the first request, shown again later).
void on_about_item(TrayEvent event);

/// Close: starts `close_confirm_thread` and returns at once.
void on_close_item(TrayEvent event);
/// Asks for confirmation and ends the process with exit code 0 on "Yes".
void close_confirm_thread();

/// The menu's actions, each as a `TrayCallback`, for the tray's description (whose Manage
/// entry has a callback that does nothing).
TrayActions tray_menu_actions();

}  // namespace quorbelin
