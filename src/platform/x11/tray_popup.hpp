#pragma once
// The two small windows of the tray icon on X11: its popup menu and its tooltip. Both are
// override-redirect windows on the tray thread's own connection, drawn with Xft.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/tray.hpp"

// Xlib's own names, declared here so that this header does not pull in Xlib's macros.
typedef struct _XDisplay Display;
typedef union _XEvent XEvent;

namespace quorbelin::platform::x11 {

/// The font and colours both windows draw with.
struct TrayTextStyle;
/// Opens the style on a connection; none when no font can be opened.
std::shared_ptr<TrayTextStyle> open_text_style(Display* display);

/// An open popup menu.
struct Popup;
/// Closes the popup's window and ends its grabs.
struct PopupCloser {
  void operator()(Popup* popup) const;
};
using PopupPtr = std::unique_ptr<Popup, PopupCloser>;

/// Opens the menu at a root position, grabbing pointer and keyboard so that a click
/// elsewhere or Escape closes it.
PopupPtr open_popup(Display* display, std::shared_ptr<TrayTextStyle> style, int root_x, int root_y,
                    std::vector<TrayMenuItem> items);

/// What an event did to an open popup.
struct PopupOutcome {
  bool closed = false;
  std::optional<std::uint32_t> chosen;  ///< the chosen entry's event number.
};
/// Handles an event while the popup is open (it holds the grabs, so every pointer and key
/// event of the connection belongs to it).
PopupOutcome popup_handle_event(Popup& popup, const XEvent& event);

/// A tooltip window.
struct Tooltip;
/// Destroys a tooltip's window.
struct TooltipCloser {
  void operator()(Tooltip* tooltip) const;
};
using TooltipPtr = std::unique_ptr<Tooltip, TooltipCloser>;
/// The root rectangle of the window a tooltip belongs to.
struct TooltipAnchor {
  int x = 0, y = 0, width = 0, height = 0;
};
/// Shows a tooltip centred below the anchor, or above it when there is no room below.
TooltipPtr show_tooltip(Display* display, std::shared_ptr<TrayTextStyle> style,
                        TooltipAnchor anchor, const std::string& text);
/// Redraws the tooltip when the event exposes its window.
void tooltip_handle_event(Tooltip& tooltip, const XEvent& event);

}  // namespace quorbelin::platform::x11
