#pragma once
// The notification-area (tray) icon: an icon with a tooltip and a popup menu, whose clicks
// and menu choices are reported as event numbers that the caller chose. The icon belongs to
// the thread that created it; that thread must run `run_window_event_loop`.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "platform/icon_image.hpp"

namespace quorbelin::platform {

/// One entry of the tray's popup menu.
struct TrayMenuItem {
  enum class Kind { checkable, separator, item };
  Kind kind = Kind::item;
  std::string label;        ///< empty for separators.
  std::uint32_t event = 0;  ///< the event number sent when the entry is chosen.
  bool checked = false;     ///< the initial check mark of a checkable entry.
};

/// What a tray icon is made of.
struct TraySpec {
  IconImage icon;
  std::string tooltip;
  std::uint32_t click_event = 0;         ///< sent when the left button is released over it.
  std::uint32_t double_click_event = 0;  ///< sent on a left double click.
  std::vector<TrayMenuItem> menu;        ///< opened at the pointer on a right-button release.
  /// Receives the event numbers; called on the thread that runs the window event loop.
  std::function<void(std::uint32_t)> send_event;
  /// How long to wait for the desktop's tray to appear (it can come up after the program).
  std::chrono::seconds tray_wait{5};
};

/// A created tray icon; the backend's own state lives behind it.
struct TrayIcon;

/// The error of a tray icon for which no tray appeared in time.
inline std::string no_tray_text(std::chrono::seconds tray_wait) {
  return "no system tray found within " + std::to_string(tray_wait.count()) + " seconds";
}

/// Creates the tray icon on the calling thread. The icon docks again by itself when the
/// desktop's tray is re-created. Fails when no tray can take it: with "no system tray found
/// within N seconds" when none appeared within the spec's `tray_wait`.
Result<std::shared_ptr<TrayIcon>> create_tray_icon(TraySpec spec);

/// Sets the check mark of the checkable entry with this event number.
void set_tray_checked(TrayIcon& icon, std::uint32_t event, bool checked);
/// Reads that check mark; none when no checkable entry has this event number.
std::optional<bool> tray_checked(TrayIcon& icon, std::uint32_t event);
/// Replaces the icon's picture.
void set_tray_image(TrayIcon& icon, IconImage image);
/// Replaces the tooltip.
void set_tray_tooltip(TrayIcon& icon, const std::string& tooltip);

/// Serves the windows of the calling thread (its tray icon) for the rest of the process.
/// `handler` runs after each event; returning true waits for the next one.
[[noreturn]] void run_window_event_loop(const std::function<bool()>& handler);

}  // namespace quorbelin::platform
