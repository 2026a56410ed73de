// clang-format off
#include "gui_harness.hpp"  // first: the toolkit's X11 macros would break gtest
// clang-format on
#include "ui/panel.hpp"

#include <FL/Fl_Box.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Scroll.H>

#include "platform/fake/desktop_fake.hpp"

namespace quorbelin {
namespace {

using testing::GuiTest;
using testing::pump_until;

// Before each test the fixture sets the web site address the Help entries open and resets the
// desktop recorder, so raises and opened addresses start from none.
class PanelTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // The final 1 overwrites any value already in the environment.
    setenv("QUORBELIN_WEB_SITE_ADDRESS", "https://quorbelin.example/", 1);
    platform::fake::reset_desktop();
  }

  // Expects a receiver. build_main_window gives one when it shows the window, and gives none when
  // the window is already shown (see ASecondRequestWhileShownOnlyRaisesTheWindow).
  OutcomeReceiver open_window() {
    auto receiver = build_main_window(std::nullopt);
    EXPECT_TRUE(receiver.has_value());
    return std::move(*receiver);
  }

  Fl_Window* window() { return main_window_state().main_window; }
  // Takes the menu bar to be the window's second child, after the background box. The dynamic_cast
  // yields null otherwise.
  Fl_Menu_Bar* menu() { return dynamic_cast<Fl_Menu_Bar*>(window()->child(1)); }
  void choose(const char* path) {
    const Fl_Menu_Item* item = menu()->find_item(path);
    ASSERT_NE(item, nullptr) << path;
    // picked() runs the item's callback as a menu choice would, with no click needed.
    menu()->picked(item);
  }
  // Waits for the window's outcome while the GUI loop runs.
  std::optional<GuiValue> outcome_of(OutcomeReceiver& receiver) {
    std::optional<GuiValue> value;
    // The assignment inside the condition keeps the received value. If pump_until times out, value
    // stays empty and the EXPECT fails.
    EXPECT_TRUE(pump_until([&] { return (value = receiver.try_recv()).has_value(); }));
    return value;
  }
};

// On the first build only the settings panel is visible. All five panels sit at y 40 and are 610
// tall, filling the 650-pixel window below the menu.
TEST_F(PanelTest, FirstRequestBuildsTheWindowOnTheSettingsPanel) {
  auto receiver = open_window();
  Fl_Window* w = window();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->visible());
  EXPECT_EQ(w->w(), 800);
  EXPECT_EQ(w->h(), 650);
  // 0xEFEFEF00 is the colour EFEFEF in Fl_Color's RGB packing.
  EXPECT_EQ(w->color(), 0xEFEFEF00u);
  EXPECT_STREQ(w->label(), "Quorbelin V2.3.2.0 Patent Pending | Settings");
  auto* background = dynamic_cast<Fl_Box*>(w->child(0));
  ASSERT_NE(background, nullptr);
  // The background box is 700 tall while its picture is 650, the window's height.
  EXPECT_EQ(background->h(), 700);
  ASSERT_NE(background->image(), nullptr);
  EXPECT_EQ(background->image()->h(), 650);
  EXPECT_EQ(menu()->w(), 800);
  EXPECT_EQ(menu()->h(), 30);

  auto& state = main_window_state();
  const std::vector<Fl_Group*> order{state.apps_panel, state.settings_panel, state.faq_panel,
                                     state.add_application_panel, state.confirm_removal_panel};
  EXPECT_EQ(state.panel_list, order);
  for (Fl_Group* panel : state.panel_list) {
    EXPECT_EQ(panel->parent(), w);
    EXPECT_EQ(panel->y(), 40);
    EXPECT_EQ(panel->h(), 610);
    EXPECT_EQ(panel->visible() != 0, panel == state.settings_panel);
  }
  // Every item, with its trailing tab, in order; Select Apps ends a group.
  const char* items[] = {"&File/Settings\t", "&File/Select Apps\t",     "&File/Exit\t",
                         "&Help/FAQ\t",      "&Help/Learn Shorthand\t", "&Help/Support\t"};
  for (const char* item : items) EXPECT_NE(menu()->find_item(item), nullptr) << item;
  EXPECT_TRUE(menu()->find_item("&File/Select Apps\t")->flags & FL_MENU_DIVIDER);
  testing::screenshot("main-window-settings");
  // Nothing is sent until the window closes. Closing then sends true, hides the window and clears
  // main_window_open.
  EXPECT_EQ(receiver.queued(), 0u);
  testing::press_close_box(w);
  auto value = outcome_of(receiver);
  ASSERT_TRUE(value && std::holds_alternative<bool>(*value));
  EXPECT_TRUE(std::get<bool>(*value));
  EXPECT_FALSE(w->visible());
  EXPECT_FALSE(state.main_window_open);
}

// A rectangle in window coordinates, edges included.
struct Area {
  // Corners are inclusive. right < left marks an empty area, as in opaque_part's failure result
  // {0, 0, -1, -1}.
  int left, top, right, bottom;
};

// Where a frame's picture is drawn opaque (its card or pill), in window coordinates.
Area opaque_part(const Fl_Box* frame) {
  // Needs an RGBA picture with 4 bytes per pixel. Any other picture fails the expectation and
  // gives the empty area.
  const auto* image = dynamic_cast<const Fl_RGB_Image*>(frame->image());
  EXPECT_TRUE(image != nullptr && image->d() == 4);
  if (image == nullptr || image->d() != 4) return {0, 0, -1, -1};
  const auto* data = reinterpret_cast<const unsigned char*>(image->data()[0]);
  // Starts inverted (left at the width, right at -1) so the first opaque pixel sets all four
  // edges. If no pixel is opaque, the area stays inverted.
  Area area{image->w(), image->h(), -1, -1};
  for (int y = 0; y < image->h(); ++y) {
    for (int x = 0; x < image->w(); ++x) {
      // The alpha byte is the fourth of each pixel, and alpha below 200 counts as see-through. For
      // example, pixel (3,2) of a 100-wide picture has its alpha at byte (2*100+3)*4+3 = 815.
      if (data[(static_cast<std::size_t>(y) * image->w() + x) * 4 + 3] < 200) continue;
      area = {std::min(area.left, x), std::min(area.top, y), std::max(area.right, x),
              std::max(area.bottom, y)};
    }
  }
  // The picture is as wide as the frame and drawn at its top.
  const int x = frame->x() + (frame->w() - image->w()) / 2, y = frame->y();
  // Shifts picture coordinates by the drawing origin to get window coordinates.
  return {x + area.left, y + area.top, x + area.right, y + area.bottom};
}

// What a widget covers: itself, and a label centred on it that runs past its sides.
Area covered_by(Fl_Widget* widget) {
  // The right edge is inclusive: a widget at x 10 that is 20 wide covers 10 to 29.
  Area area{widget->x(), widget->y(), widget->x() + widget->w() - 1, widget->y() + widget->h() - 1};
  // Only centred labels widen the area; labels with any other alignment are ignored.
  if (widget->label() != nullptr && widget->align() == FL_ALIGN_CENTER) {
    int w = 0, h = 0;
    widget->measure_label(w, h);
    const int cx = widget->x() + widget->w() / 2, cy = widget->y() + widget->h() / 2;
    // For example, a 40-wide widget at x 100 with a 60-wide label has cx 120. The label spans 90
    // to 150, widening the area from 100..139 to 90..150.
    area = {std::min(area.left, cx - w / 2), std::min(area.top, cy - h / 2),
            std::max(area.right, cx + w / 2), std::max(area.bottom, cy + h / 2)};
  }
  return area;
}

// The header is each panel's child 0, with the pill picture first and the title second, and the
// card frame is child 1. Every later child must lie wholly inside the card by an 8-pixel margin or
// stay at least 8 pixels clear of it.
TEST_F(PanelTest, EveryCardShowsAllItsBordersAndNoControlLiesOnOne) {
  auto receiver = open_window();
  constexpr int margin = 8;
  for (Fl_Group* panel : main_window_state().panel_list) {
    auto* header = static_cast<Fl_Group*>(panel->child(0));
    const Area pill = opaque_part(static_cast<Fl_Box*>(header->child(0)));
    const Area card = opaque_part(static_cast<Fl_Box*>(panel->child(1)));
    SCOPED_TRACE(static_cast<Fl_Box*>(header->child(1))->label());
    EXPECT_GE(card.left, margin);
    EXPECT_LE(card.right, window()->w() - 1 - margin);
    EXPECT_GE(card.top, pill.bottom + margin);
    EXPECT_LE(card.bottom, window()->h() - 1 - margin);
    for (int i = 2; i < panel->children(); ++i) {
      const Area c = covered_by(panel->child(i));
      const bool inside = c.left >= card.left + margin && c.right <= card.right - margin &&
                          c.top >= card.top + margin && c.bottom <= card.bottom - margin;
      const bool outside = c.top >= card.bottom + margin || c.bottom <= card.top - margin ||
                           c.left >= card.right + margin || c.right <= card.left - margin;
      EXPECT_TRUE(inside || outside)
          << "child " << i << " covers " << c.left << "," << c.top << " - " << c.right << ","
          << c.bottom << "; the card " << card.left << "," << card.top << " - " << card.right << ","
          << card.bottom;
    }
  }
}

// Minimising must end the window's outcome with true, as closing does, and must unmap the window
// rather than leave it iconified.
TEST_F(PanelTest, MinimisingHidesTheWindowLikeClosingIt) {
  auto receiver = open_window();
  ASSERT_TRUE(pump_until([&] { return window()->visible() != 0; }));
  testing::pump_for(0.3);  // mapped in the window manager's frame
  window()->iconize();
  auto outcome = outcome_of(receiver);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(std::get<bool>(*outcome));
  // Gone from the screen and the taskbar, not left there iconified while the program takes
  // it for closed; the next request shows it again.
  EXPECT_FALSE(window()->shown());
  EXPECT_FALSE(main_window_state().main_window_open);
  // After a minimise, a new request builds a receiver again instead of only raising the window.
  auto again = build_main_window(std::nullopt);
  EXPECT_TRUE(again.has_value());
  EXPECT_TRUE(pump_until([&] { return window()->visible() != 0; }));
}

// A second request while the window is shown returns no receiver and records exactly one raise.
// Exit then ends the first receiver with true.
TEST_F(PanelTest, ASecondRequestWhileShownOnlyRaisesTheWindow) {
  auto first = open_window();
  const auto raised = platform::fake::raised_windows().size();
  EXPECT_FALSE(build_main_window(std::nullopt).has_value());
  EXPECT_EQ(platform::fake::raised_windows().size(), raised + 1);
  choose("&File/Exit\t");
  auto value = outcome_of(first);
  ASSERT_TRUE(value.has_value());
  EXPECT_TRUE(std::get<bool>(*value));
  EXPECT_FALSE(window()->visible());
}

// Reopening reuses the same Fl_Window and the last panel chosen, with a fresh receiver. The first
// receiver gets nothing more.
TEST_F(PanelTest, ReopeningShowsTheSameWindowOnTheLastPanelWithANewOutcome) {
  auto first = open_window();
  Fl_Window* built = window();
  choose("&File/Select Apps\t");
  EXPECT_STREQ(built->label(), "Quorbelin V2.3.2.0 Patent Pending | Apps");
  testing::press_close_box(built);
  EXPECT_TRUE(outcome_of(first).has_value());

  auto second = open_window();
  EXPECT_EQ(window(), built);
  EXPECT_TRUE(built->visible());
  EXPECT_TRUE(main_window_state().main_window_open);
  EXPECT_TRUE(main_window_state().apps_panel->visible());
  EXPECT_FALSE(main_window_state().settings_panel->visible());
  choose("&File/Exit\t");
  auto value = outcome_of(second);
  ASSERT_TRUE(value.has_value());
  EXPECT_TRUE(std::get<bool>(*value));
  EXPECT_FALSE(first.try_recv().has_value());  // the old channel hears nothing more
}

// Choosing FAQ again while it is shown scrolls the list back to 0, not at once but within the
// 2-second wait.
TEST_F(PanelTest, FaqItemShowsThePanelAndBringsItsListToTheTop) {
  auto receiver = open_window();
  auto& state = main_window_state();
  choose("&Help/FAQ\t");
  EXPECT_STREQ(window()->label(), "Quorbelin V2.3.2.0 Patent Pending | FAQ");
  EXPECT_TRUE(state.faq_panel->visible());
  testing::pump_for(0.3);
  Fl_Scroll* scroll = state.faq_scroll;
  scroll->scroll_to(0, 120);
  ASSERT_EQ(scroll->yposition(), 120);
  choose("&Help/FAQ\t");
  EXPECT_EQ(scroll->yposition(), 120);                                   // not at once ...
  EXPECT_TRUE(pump_until([&] { return scroll->yposition() == 0; }, 2));  // ... but 0.1 s later
  choose("&File/Settings\t");
  EXPECT_TRUE(state.settings_panel->visible());
  EXPECT_FALSE(state.faq_panel->visible());
}

// Both Help entries open the configured address. Once opening is set to fail, a third choice is
// still recorded but shows no message window.
TEST_F(PanelTest, HelpEntriesOpenTheWebSiteAndFailSilently) {
  auto receiver = open_window();
  choose("&Help/Learn Shorthand\t");
  choose("&Help/Support\t");
  const std::vector<std::string> expected{"https://quorbelin.example/",
                                          "https://quorbelin.example/"};
  EXPECT_EQ(platform::fake::opened_web_addresses(), expected);
  platform::fake::set_web_open_failure("no browser");
  Fl_Window* shown = Fl::first_window();
  choose("&Help/Support\t");
  EXPECT_EQ(Fl::first_window(), shown);  // no message window
  EXPECT_EQ(platform::fake::opened_web_addresses().size(), 3u);
}

// With the header picture missing, one message is printed per panel: five panels give five lines,
// and the window still shows.
TEST_F(PanelTest, AMissingHeaderPictureIsReportedOncePerPanel) {
  remove_image("subtitlebar.png");
  ::testing::internal::CaptureStdout();
  auto receiver = open_window();
  const std::string out = ::testing::internal::GetCapturedStdout();
  std::size_t lines = 0;
  // Searching again from at + 1 counts each occurrence once.
  for (auto at = out.find("Failed to load image, using default frame background.\n");
       at != std::string::npos;
       at = out.find("Failed to load image, using default frame background.\n", at + 1))
    ++lines;
  EXPECT_EQ(lines, 5u);
  EXPECT_TRUE(window()->visible());
}

}  // namespace
}  // namespace quorbelin
