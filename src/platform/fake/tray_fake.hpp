#pragma once
// Control of the fake tray icon for tests. The functions act on the icon created last;
// clicks and menu choices are carried out by the event loop of the thread that created
// it, as a real desktop's would be.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/tray.hpp"

namespace quorbelin::platform::fake {

/// One entry of the fake icon's menu as it stands now.
struct FakeTrayEntry {
  TrayMenuItem::Kind kind;
  std::string label;
  bool checked = false;
};

/// Makes every later `create_tray_icon` fail (or succeed again).
void set_tray_creation_fails(bool fails);
/// Lets the desktop's tray come up this long after the start: a later `create_tray_icon`
/// that waits less fails as if no tray had appeared (none of them waits in fact).
void set_tray_comes_after(std::chrono::seconds delay);
/// An icon has been created.
bool tray_exists();
/// Releases the left button over the icon.
void tray_click();
/// Double-clicks the icon: Click, DoubleClick, Click, as a desktop reports them.
void tray_double_click();
/// Releases the right button over the icon: the menu opens, no event is sent.
void tray_right_click();
/// The menu is open (after a right click, until an entry is chosen or it is dismissed).
bool tray_menu_open();
/// Chooses the menu entry with this label; false when no selectable entry has it.
bool tray_choose(const std::string& label);
/// The menu with its current check marks.
std::vector<FakeTrayEntry> tray_menu();
/// The check mark of the entry with this label; none when no checkable entry has it.
std::optional<bool> tray_checked_by_label(const std::string& label);
/// The icon's current picture.
IconImage tray_image();
/// The icon's current tooltip.
std::string tray_tooltip();

}  // namespace quorbelin::platform::fake
