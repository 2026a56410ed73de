// Labels repaint whole when another window has passed over them. The toolkit repaints an
// uncovered area by drawing the widgets whose box meets it (and the labels their groups draw
// beside them), so a label that runs past its box loses the uncovered part of its text.

// clang-format off
#include "gui_harness.hpp"  // first: the toolkit's X11 macros would break gtest
// clang-format on
#include <FL/Fl_Group.H>
#include <FL/Fl_Single_Window.H>
#include <FL/x.H>
#include <gmock/gmock.h>

#include <sstream>
#include <string>
#include <vector>

#include "ui/dialogs.hpp"
#include "ui/panel.hpp"
#include "ui/software_about.hpp"
#include "ui/splash_screen.hpp"

namespace quorbelin {
namespace {

using testing::GuiTest;
using testing::pump_for;
using testing::pump_until;

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool holds(const Rect& r) const {
    return r.x >= x && r.y >= y && r.x + r.w <= x + w && r.y + r.h <= y + h;
  }
};

std::ostream& operator<<(std::ostream& out, const Rect& r) {
  return out << r.w << "x" << r.h << " at " << r.x << "," << r.y;
}

Rect box_of(const Fl_Widget* widget) {
  return {widget->x(), widget->y(), widget->w(), widget->h()};
}

// A group's children lie in window coordinates, a window's in its own.
Rect parent_box(const Fl_Widget* widget) {
  Fl_Group* parent = widget->parent();
  if (parent->as_window() != nullptr) return {0, 0, parent->w(), parent->h()};
  return box_of(parent);
}

// Where the toolkit draws a widget's label, and the box whose repaint draws it: the widget's
// own for a label inside it, its group's for one beside it.
struct LabelPlace {
  Rect label, owner;
};

std::optional<LabelPlace> label_place(Fl_Widget* widget) {
  const bool text = widget->label() != nullptr && *widget->label() != '\0' &&
                    widget->labelsize() > 0 && widget->labeltype() != FL_NO_LABEL;
  if ((!text && widget->image() == nullptr) || widget->as_window() != nullptr) return std::nullopt;
  const Fl_Align align = widget->align();
  if (align & FL_ALIGN_CLIP) return std::nullopt;  // never drawn past its box
  int w = (align & FL_ALIGN_WRAP) ? widget->w() : 0, h = 0;
  widget->measure_label(w, h);
  const Rect box = box_of(widget);
  if ((align & 15) == 0 || (align & FL_ALIGN_INSIDE))
    return LabelPlace{{box.x + (box.w - w) / 2, box.y + (box.h - h) / 2, w, h}, box};
  const int middle_y = box.y + (box.h - h) / 2, middle_x = box.x + (box.w - w) / 2;
  Rect label;
  if (align & FL_ALIGN_RIGHT)
    label = {box.x + box.w + 3, middle_y, w, h};
  else if (align & FL_ALIGN_LEFT)
    label = {box.x - 3 - w, middle_y, w, h};
  else if (align & FL_ALIGN_TOP)
    label = {middle_x, box.y - h, w, h};
  else
    label = {middle_x, box.y + box.h, w, h};
  return LabelPlace{label, parent_box(widget)};
}

// Every label of a window, hidden ones included, whose box does not hold it.
void collect_overflows(Fl_Widget* widget, std::vector<std::string>& found) {
  if (auto place = label_place(widget); place && !place->owner.holds(place->label)) {
    std::ostringstream line;
    line << "«" << (widget->label() ? widget->label() : "(picture)") << "»: " << place->label
         << " in " << place->owner;
    found.push_back(line.str());
  }
  if (Fl_Group* group = widget->as_group())
    for (int i = 0; i < group->children(); ++i) collect_overflows(group->child(i), found);
}

std::vector<std::string> overflows(Fl_Widget* window) {
  std::vector<std::string> found;
  collect_overflows(window, found);
  return found;
}

// The window a GUI task handed back at once.
Fl_Window* window_of(const std::optional<GuiValue>& value) {
  const auto* window = value ? std::get_if<Window>(&*value) : nullptr;
  return window ? window->handle : nullptr;
}

class LabelRepaint : public GuiTest {
 protected:
  Fl_Window* open_main_window() {
    receiver_ = build_main_window(std::nullopt);
    EXPECT_TRUE(receiver_.has_value());
    return main_window_state().main_window;
  }
  // The Confirm Removal panel asking about an application with a long label.
  void confirm_removal_of_a_long_label() {
    auto added = add_software("long", std::string(60, 'W'));
    ASSERT_TRUE(added.ok()) << added.error();
    auto rows = load_softwares_list();
    ASSERT_TRUE(rows.ok() && !rows->empty());
    auto row = parse_list_row(rows->back());
    ASSERT_TRUE(row.has_value());
    auto& state = main_window_state();
    state.pending_removal_id = std::to_string(row->id);
    show_confirm_removal(state.main_window, state.confirm_removal_panel);
  }

  // Ends with no window left on the screen, over which a later test's window might lie.
  void TearDown() override {
    while (Fl_Window* shown = Fl::first_window()) shown->hide();
    GuiTest::TearDown();
  }

  std::optional<OutcomeReceiver> receiver_;
};

// The panel's own widget with this label (its header may have a title of the same text).
Fl_Widget* labelled(Fl_Group* panel, const std::string& text) {
  for (int i = 0; i < panel->children(); ++i) {
    Fl_Widget* child = panel->child(i);
    if (child->label() != nullptr && child->label() == text) return child;
  }
  return nullptr;
}

// An area of a window in screen coordinates.
Rect on_screen(Fl_Window* window, const Rect& area) {
  int x = 0, y = 0;
  ::Window child;
  XTranslateCoordinates(fl_display, fl_xid(window), RootWindow(fl_display, fl_screen), area.x,
                        area.y, &x, &y, &child);
  return {x, y, area.w, area.h};
}

// The pixels of a screen area as the screen shows them now, once the drawing asked for is done.
std::vector<unsigned long> screen_pixels(const Rect& area) {
  Fl::flush();
  XSync(fl_display, False);
  XImage* image = XGetImage(fl_display, RootWindow(fl_display, fl_screen), area.x, area.y, area.w,
                            area.h, AllPlanes, ZPixmap);
  std::vector<unsigned long> pixels;
  if (image == nullptr) return pixels;
  for (int y = 0; y < area.h; ++y)
    for (int x = 0; x < area.w; ++x) pixels.push_back(XGetPixel(image, x, y));
  XDestroyImage(image);
  return pixels;
}

bool all_red(const std::vector<unsigned long>& pixels) {
  for (unsigned long pixel : pixels)
    if ((pixel & 0xFFFFFF) != 0xFF0000) return false;
  return !pixels.empty();
}

// Another application's window, which lies over a screen area until it goes.
class CoveringWindow {
 public:
  explicit CoveringWindow(const Rect& area) : window_(area.x, area.y, area.w, area.h) {
    window_.box(FL_FLAT_BOX);
    window_.color(FL_RED);
    window_.end();
    window_.set_override();
    window_.show();
  }
  ~CoveringWindow() { window_.hide(); }

 private:
  Fl_Single_Window window_;
};

// Laid over the part of each long label that runs past the 92-pixel box it once had, a
// window that goes again leaves the label as it was.
TEST_F(LabelRepaint, ALabelUncoveredByAnotherWindowIsDrawnAgainWhole) {
  struct Case {
    Fl_Group* MainWindowState::*panel;
    const char* suffix;
    const char* label;
  };
  const Case cases[] = {
      {&MainWindowState::add_application_panel, kAddApplicationSuffix, "Drag Application"},
      {&MainWindowState::add_application_panel, kAddApplicationSuffix,
       "Drag your application here to add it to the list below."},
      {&MainWindowState::confirm_removal_panel, kConfirmRemovalSuffix,
       "Are you sure you want to remove the app from list?"},
  };
  Fl_Window* main = open_main_window();
  ASSERT_TRUE(pump_until([&] { return main->shown() && main->visible(); }));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fl_Group* panel = main_window_state().*c.panel;
    show_panel(main, panel, c.suffix);
    pump_for(0.3);
    Fl_Widget* widget = labelled(panel, c.label);
    ASSERT_NE(widget, nullptr);
    const Rect text = label_place(widget)->label;
    const int centre = text.x + text.w / 2;
    const Rect left_end{text.x - 2, text.y - 2, centre - 50 - (text.x - 2), text.h + 4};
    ASSERT_GT(left_end.w, 20) << "the label is short enough for a 92-pixel box";
    const Rect area = on_screen(main, left_end);
    const auto before = screen_pixels(area);
    ASSERT_FALSE(all_red(before));
    {
      CoveringWindow cover(area);
      ASSERT_TRUE(pump_until([&] { return all_red(screen_pixels(area)); }, 5));
    }
    pump_for(0.3);
    EXPECT_TRUE(screen_pixels(area) == before) << "the label's left end is not drawn again";
  }
}

TEST_F(LabelRepaint, EveryLabelLiesInTheBoxThatRepaintsIt) {
  Fl_Window* main = open_main_window();
  auto& state = main_window_state();
  // Each panel as it is drawn (its lists lay themselves out when shown).
  for (Fl_Group* panel : state.panel_list) {
    show_panel(main, panel, "");
    pump_for(0.2);
    EXPECT_THAT(overflows(panel), ::testing::IsEmpty()) << main->label();
  }
  confirm_removal_of_a_long_label();
  EXPECT_THAT(overflows(state.confirm_removal_panel), ::testing::IsEmpty()) << "Confirm Removal";
  for (auto task : {build_splash_window, build_loading_window}) {
    Fl_Window* window = window_of(testing::post_task(task).get());
    ASSERT_NE(window, nullptr);
    EXPECT_THAT(overflows(window), ::testing::IsEmpty()) << window->label();
    window->hide();
  }
  testing::post_task(build_about_window).get();
  ASSERT_TRUE(about_window().has_value());
  EXPECT_THAT(overflows(about_window()->window), ::testing::IsEmpty()) << "About";
  const auto before = testing::shown_windows();
  auto message = testing::post([] {
    show_message(MessageKind::info, "Hello");
    return true;
  });
  Fl_Window* dialog = testing::pump_until_new_window(before);
  ASSERT_NE(dialog, nullptr);
  EXPECT_THAT(overflows(dialog), ::testing::IsEmpty()) << "message";
  testing::press_close_box(dialog);
  message.get();
}

}  // namespace
}  // namespace quorbelin
