/*
 * Builds the main window once and afterwards only hides and re-shows it, with every widget
 * reachable through the process-wide MainWindowState. build_main_window either raises an open
 * window, attaches a new close handler to a hidden one, or builds it: background, menu bar, then
 * five panel groups. Each group is started by begin_panel, filled by its build_*_content function,
 * then closed and hidden by finish_panel. Switching panels goes through show_panel, which retitles
 * the window and hides every group in panel_list before showing one. Each showing gets a fresh
 * outcome channel whose sender reports true once the window is hidden or closed.
 */
#include "ui/panel.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Single_Window.H>

#include <cstring>
#include <memory>

#include "base/config.hpp"
#include "platform/desktop.hpp"
#include "ui/app_gui.hpp"
#include "ui/event_widget.hpp"
#include "ui/ico_image.hpp"
#include "ui/image_scaling.hpp"

namespace quorbelin {

namespace {

constexpr int kWindowWidth = 800;
constexpr int kWindowHeight = 650;
// Top of every panel group, just under the 30-pixel menu bar; panels span from here to the window
// bottom, 650 - 40 = 610 pixels.
constexpr int kPanelY = 40;
constexpr Fl_Color kTitleColour = 0x0F2F6500;

using MainWindow = EventWidget<Fl_Single_Window>;

// Images of the main window live as long as the window, which is never destroyed.
template <class T>
T* keep_for_window(std::shared_ptr<T> image) {
  // In the shown code, callers run after build_new_main_window has stored the window in state, so
  // the window keeps the image.
  auto* window = static_cast<MainWindow*>(main_window_state().main_window);
  return window != nullptr ? window->keep(std::move(image)) : image.get();
}

void scroll_faq_to_top(void*) {
  // Runs as a timeout, so faq_scroll is read when it fires, and an unset scroll is skipped.
  auto* scroll = main_window_state().faq_scroll;
  if (scroll == nullptr) return;
  scroll->scroll_to(0, 0);
  scroll->redraw();
}

void open_web_site() {
  // Both Help items open the same configured address; with no config value nothing happens, and
  // the platform call's result is dropped.
  auto address = config_value(kWebSiteAddress);
  if (address) (void)platform::open_web_address(*address);
}

void menu_callback(Fl_Widget* widget, void*) {
  // Registered for every item; FLTK passes the menu bar as the widget, and on_main_menu reads
  // which item was picked.
  on_main_menu(static_cast<Fl_Menu_Bar*>(widget));
}

void build_menu_bar(int width) {
  // Items are matched later by their label text in on_main_menu, trailing tab included, so a label
  // changed here must change there too.
  auto* menu = new Fl_Menu_Bar(0, 0, width, 30);
  menu->color(0xFFFFFF00);
  menu->labelcolor(kTitleColour);
  menu->add("&File/Settings\t", 0, menu_callback);
  menu->add("&File/Select Apps\t", 0, menu_callback, nullptr, FL_MENU_DIVIDER);
  menu->add("&File/Exit\t", 0, menu_callback);
  menu->add("&Help/FAQ\t", 0, menu_callback);
  menu->add("&Help/Learn Shorthand\t", 0, menu_callback);
  menu->add("&Help/Support\t", 0, menu_callback);
}

bool on_main_window_closed(Fl_Window* window, const OutcomeSender& sender, int event) {
  if (event == FL_HIDE || event == FL_CLOSE) {
    // Whatever raised the hide (the close box, Exit, or the window manager iconifying the
    // window), the window leaves the screen, so that it is shown exactly while it is open.
    window->hide();
    // Cleared before sending, so a build_main_window request made after the outcome takes the path
    // that reuses the hidden window instead of only raising it.
    main_window_state().main_window_open = false;
    sender.send(true);
  }
  return false;
}

// A fresh outcome channel for this showing; the new handler drops the previous sender.
OutcomeReceiver attach_close_handler(MainWindow* window) {
  auto [sender, receiver] = outcome_channel();
  // The window is captured as a raw pointer; the window is never destroyed, so the handler's
  // pointer stays valid.
  window->on_event = [window, sender](int event) {
    return on_main_window_closed(window, sender, event);
  };
  return std::move(receiver);
}

void present(Fl_Window* window) {
  // Clears the current group so that widgets created later are not added to this window by FLTK's
  // automatic parenting.
  Fl_Group::current(nullptr);
  show_in_front(window);
}

Fl_Group* finish_panel(Fl_Group* panel) {
  // Ending the group stops later widgets from landing inside it; hiding it leaves the choice of
  // the visible panel to show_panel.
  panel->end();
  panel->hide();
  return panel;
}

void build_panels(MainWindow* window) {
  auto& state = main_window_state();
  const int panel_height = window->h() - kPanelY;
  // Loaded here only to size the Settings background; a failed load gives no row count, and
  // build_settings_content gets the same Result.
  auto settings = load_settings();
  const std::optional<int> rows =
      settings ? std::optional<int>(static_cast<int>(settings->size())) : std::nullopt;
  // With 3 rows and a 610-pixel panel, the background is max(3 * 80 + 160, 610 - 160) = max(400,
  // 450) = 450 pixels high.
  begin_panel(state.settings_panel, "Quorbelin Settings Options", 80,
              settings_background_height(rows, panel_height), "./images/formbg.png");
  build_settings_content(state.settings_panel, settings);
  finish_panel(state.settings_panel);

  begin_panel(state.apps_panel, "Select Applications for Quorbelin to be Active", 70,
              panel_height - 100, "./images/formbg.png");
  build_apps_content(state.apps_panel);
  finish_panel(state.apps_panel);

  // Only this panel uses the frame begin_panel returns, handing it to its content builder as the
  // drop target.
  EventWidget<Fl_Box>* drop_target =
      begin_panel(state.add_application_panel, "Drag Application", 70, panel_height - 100,
                  "./images/formbg-border.png");
  build_add_application_content(state.add_application_panel, drop_target);
  finish_panel(state.add_application_panel);

  begin_panel(state.confirm_removal_panel, "Confirm Removal", 70, panel_height - 100,
              "./images/formbg-border.png");
  build_confirm_removal_content(state.confirm_removal_panel);
  finish_panel(state.confirm_removal_panel);

  begin_panel(state.faq_panel, "Frequently Asked Questions (FAQ)", 80, panel_height - 30,
              "./images/formbg.png");
  build_faq_content(state.faq_panel);
  finish_panel(state.faq_panel);
}

OutcomeReceiver build_new_main_window() {
  auto& state = main_window_state();
  auto* window = new MainWindow(kWindowWidth, kWindowHeight);
  // Stored before any panel is built, because begin_panel and keep_for_window read
  // state.main_window.
  state.main_window = window;
  window->color(0xEFEFEF00);
  window->resizable(nullptr);
  set_window_icon(*window, "./images/logo.ico");
  window->label("Quorbelin");

  auto* background = new Fl_Box(0, 0, window->w(), window->h() + 50);
  background->image(
      keep_for_window(std::shared_ptr<Fl_RGB_Image>(gradient_image(window->w(), window->h()))));
  build_menu_bar(window->w());
  build_panels(window);
  // panel_list is still empty here, so hide_panels hides nothing; finish_panel has already hidden
  // every panel, and this call sets the title and shows Settings.
  show_panel(window, state.settings_panel, kSettingsSuffix);
  state.panel_list = {state.apps_panel, state.settings_panel, state.faq_panel,
                      state.add_application_panel, state.confirm_removal_panel};

  // Marked open before showing, as the hidden-window path of build_main_window also does.
  state.main_window_open = true;
  OutcomeReceiver receiver = attach_close_handler(window);
  window->end();
  present(window);
  return receiver;
}

}  // namespace

void center_horizontally(Fl_Widget* widget, const Fl_Widget* parent) {
  // Only x changes: a 500-wide widget on an 800-wide parent at x 0 lands at 0 + (800 - 500) / 2 =
  // 150.
  widget->position(parent->x() + (parent->w() - widget->w()) / 2, widget->y());
}

MainWindowState& main_window_state() {
  // Function-local static: created on first use and kept until the process exits.
  static MainWindowState state;
  return state;
}

std::string main_window_title(const std::string& suffix) {
  return "Quorbelin " + std::string(current_version) + " Patent Pending" + suffix;
}

void hide_panels(Fl_Window* window, const std::string& suffix) {
  // copy_label gives FLTK its own copy, since the temporary string ends with this statement.
  window->copy_label(main_window_title(suffix).c_str());
  for (Fl_Group* panel : main_window_state().panel_list) panel->hide();
}

void show_panel(Fl_Window* window, Fl_Group* panel, const std::string& suffix) {
  // A panel not yet built (null) leaves the window, its title and the visible panel untouched.
  if (window == nullptr || panel == nullptr) return;
  hide_panels(window, suffix);
  panel->show();
}

void on_main_menu(Fl_Menu_Bar* menu_bar) {
  // mvalue is the item last picked on this bar; labels are compared with the tab that
  // build_menu_bar appended.
  const Fl_Menu_Item* item = menu_bar->mvalue();
  if (item == nullptr || item->label() == nullptr) return;
  const std::string label = item->label();
  auto& state = main_window_state();
  if (label == "Settings\t") {
    show_panel(state.main_window, state.settings_panel, kSettingsSuffix);
  } else if (label == "Select Apps\t") {
    show_panel(state.main_window, state.apps_panel, kAppsSuffix);
  } else if (label == "Exit\t") {
    state.main_window_open = false;
    if (state.main_window != nullptr) state.main_window->hide();
  } else if (label == "FAQ\t") {
    show_panel(state.main_window, state.faq_panel, kFaqSuffix);
    // Deferred by 0.1 seconds; scroll_faq_to_top checks faq_scroll again when it fires.
    if (state.faq_scroll != nullptr) Fl::add_timeout(0.1, scroll_faq_to_top);
  } else if (label == "Learn Shorthand\t" || label == "Support\t") {
    open_web_site();
  }
}

bool on_scroll_wheel(Fl_Scroll* scroll, int event) {
  // Only the wheel is claimed; every other event is reported as unhandled.
  if (event != FL_MOUSEWHEEL) return false;
  scroll->redraw();
  return true;
}

EventWidget<Fl_Box>* begin_panel(Fl_Group*& panel, const char* title, int background_y,
                                 int background_height, const char* background_image) {
  auto* window = main_window_state().main_window;
  // An Fl_Group makes itself the current group when constructed, so the header, banner and title
  // below are created inside it.
  panel = new Fl_Group(0, kPanelY, window->w(), window->h() - kPanelY);
  auto* header = new Fl_Group(0, 0, panel->w() - 60, 100);
  // The starting x is replaced by center_horizontally: on an 800-wide panel, (800 - 500) / 2 =
  // 150.
  auto* banner = new Fl_Box(panel->w() / 2 - 250, 50, 500, 100);
  center_horizontally(banner, panel);
  // A missing picture leaves the banner without an image; the rest of the header is still built.
  if (auto image = load_png_or_report("./images/subtitlebar.png")) {
    banner->image(keep_for_window(scale_image(image, banner->w(), banner->h(), false, true)));
  }
  banner->align(FL_ALIGN_INSIDE);
  auto* title_frame = new Fl_Box(0, 40, header->w(), header->h(), title);
  center_horizontally(title_frame, panel);
  title_frame->labelsize(16);
  title_frame->labelcolor(kTitleColour);
  title_frame->labelfont(FL_HELVETICA_ITALIC);
  header->end();
  panel->add(header);

  auto* background = new EventWidget<Fl_Box>(0, background_y, panel->w(), background_height);
  background->align(FL_ALIGN_TOP | FL_ALIGN_INSIDE);
  if (auto image = load_png_or_report(background_image)) {
    background->image(
        keep_for_window(scale_image(image, background->w(), background->h(), false, true)));
  }
  panel->add(background);
  // Reopens the panel as the current group so the caller's content widgets land in it;
  // finish_panel ends it.
  panel->begin();
  return background;
}

std::optional<OutcomeReceiver> build_main_window(const std::optional<GuiValue>&) {
  auto& state = main_window_state();
  auto* window = static_cast<MainWindow*>(state.main_window);
  // While open, a second request gets no receiver, so only the caller that showed the window hears
  // when it hides.
  if (state.main_window_open) {
    if (window != nullptr) present(window);
    return std::nullopt;
  }
  if (window != nullptr) {
    // The hidden window keeps its widgets and panel state; only the close channel is renewed.
    OutcomeReceiver receiver = attach_close_handler(window);
    present(window);
    state.main_window_open = true;
    return receiver;
  }
  return build_new_main_window();
}

}  // namespace quorbelin
