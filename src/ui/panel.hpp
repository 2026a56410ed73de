#pragma once
// The main window: built once, hidden by its close box and Exit, shown again on the next
// request; its menu bar, the frame every panel shares, and the switching between panels.
// The panels' content lives in panel_lists (Settings, Select Applications, Confirm Removal),
// add_application_panel and faq_panel.

#include <FL/Fl_Box.H>

#include <optional>
#include <string>
#include <vector>

#include "base/gui_tasks.hpp"
#include "base/result.hpp"
#include "store/store.hpp"
#include "ui/event_widget.hpp"

class Fl_Group;
class Fl_Menu_Bar;
class Fl_Scroll;
class Fl_Widget;
class Fl_Window;

namespace quorbelin {

/// The globals through which the panels and handlers find each other; GUI thread only.
struct MainWindowState {
  Fl_Window* main_window = nullptr;
  bool main_window_open = false;
  std::vector<Fl_Group*> panel_list;  ///< Select Applications, Settings, FAQ, Add, Confirm
  Fl_Group* apps_panel = nullptr;
  Fl_Group* settings_panel = nullptr;
  Fl_Group* faq_panel = nullptr;
  Fl_Group* add_application_panel = nullptr;
  Fl_Group* confirm_removal_panel = nullptr;
  Fl_Scroll* apps_scroll = nullptr;
  Fl_Scroll* faq_scroll = nullptr;
  Fl_Box* removal_label = nullptr;
  std::optional<std::string> pending_removal_id;
};

/// The one main-window state of the process.
MainWindowState& main_window_state();

/// Title suffixes of the panels.
inline constexpr const char* kSettingsSuffix = " | Settings";
inline constexpr const char* kAppsSuffix = " | Apps";
inline constexpr const char* kAddApplicationSuffix = " | Add Application";
inline constexpr const char* kConfirmRemovalSuffix = " | Confirm Removal";
inline constexpr const char* kFaqSuffix = " | FAQ";

/// GUI task: builds the main window the first time, shows it again later; its outcome is
/// Bool true once the window is hidden. None while it is already shown (it is raised).
std::optional<OutcomeReceiver> build_main_window(const std::optional<GuiValue>& argument);

/// The window title of a panel: product, version, "Patent Pending" and the suffix.
std::string main_window_title(const std::string& suffix);

/// Sets the title, hides every panel and shows the given one.
void show_panel(Fl_Window* window, Fl_Group* panel, const std::string& suffix);

/// The menu items' callback: runs the action of the item chosen last.
void on_main_menu(Fl_Menu_Bar* menu_bar);

/// Redraws a list after the wheel scrolled it; handled for FL_MOUSEWHEEL only.
bool on_scroll_wheel(Fl_Scroll* scroll, int event);

/// Starts a panel group at the panels' place with the shared header, title and background;
/// gives the background frame. The group stays open for the panel's content.
EventWidget<Fl_Box>* begin_panel(Fl_Group*& panel, const char* title, int background_y,
                                 int background_height, const char* background_image);

/// Moves the widget so that it is centred horizontally on the parent.
void center_horizontally(Fl_Widget* widget, const Fl_Widget* parent);

/// Hides every panel of `panel_list` and sets the window title with the suffix.
void hide_panels(Fl_Window* window, const std::string& suffix);

// Panel contents, built by build_main_window inside their open panel group.
void build_settings_content(Fl_Group* panel, const Result<std::vector<SqlRow>>& rows);
void build_apps_content(Fl_Group* panel);
void build_confirm_removal_content(Fl_Group* panel);
void build_add_application_content(Fl_Group* panel, EventWidget<Fl_Box>* drop_target);
void build_faq_content(Fl_Group* panel);

/// The height of the Settings panel's background for the given number of list rows (or a
/// failed load, none).
int settings_background_height(std::optional<int> rows, int panel_height);

/// Rebuilds the Select Applications list from the store.
void reload_software_list();

/// The Confirm Removal panel with the label of the pending application.
void show_confirm_removal(Fl_Window* window, Fl_Group* panel);

/// The Confirm Removal panel's OK: deletes the pending application and returns to the list.
void on_remove_confirmed();

}  // namespace quorbelin
