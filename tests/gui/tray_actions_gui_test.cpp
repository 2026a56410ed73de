// The tray's Settings, About and Close actions against the real windows: one About window for
// two requests, one main window and one outcome for two Settings, and the confirm window's
// two answers.

#include "app/tray_actions.hpp"

// gtest (through the harness) before the toolkit headers that pull in X11 macros.
#include <FL/Fl_Button.H>

#include <set>
#include <string>

#include "base/debug_log.hpp"
#include "gui_harness.hpp"
#include "ui/panel.hpp"
#include "ui/software_about.hpp"

namespace quorbelin {
namespace {

using testing::GuiTest;
using testing::post;
using testing::pump_until;
using testing::shown_windows;

Fl_Window* window_titled(const std::string& title) {
  for (Fl_Window* w = Fl::first_window(); w != nullptr; w = Fl::next_window(w))
    if (w->label() != nullptr && title == w->label()) return w;
  return nullptr;
}

Fl_Button* button_labelled(Fl_Group* group, const std::string& label) {
  for (int i = 0; i < group->children(); ++i) {
    Fl_Widget* child = group->child(i);
    if (auto* button = dynamic_cast<Fl_Button*>(child);
        button && button->label() && label == button->label())
      return button;
    if (Fl_Group* inner = child->as_group())
      if (Fl_Button* found = button_labelled(inner, label)) return found;
  }
  return nullptr;
}

using TrayActionsGui = GuiTest;

TEST_F(TrayActionsGui, AboutTwiceShowsTheSameWindow) {
  post([] { on_about_item(MenuId{4}); }).get();
  ASSERT_TRUE(about_window().has_value());
  Fl_Window* first = about_window()->window;
  const std::set<Fl_Window*> after_first = shown_windows();
  EXPECT_TRUE(after_first.contains(first));
  post([] { on_about_item(MenuId{4}); }).get();
  EXPECT_EQ(about_window()->window, first);
  EXPECT_EQ(shown_windows(), after_first);
  first->hide();
}

TEST_F(TrayActionsGui, SettingsTwiceShowsOneMainWindowAndGivesOneOutcome) {
  debug_output = true;
  ::testing::internal::CaptureStdout();
  auto first = post([] { settings_panel_thread(); });
  ASSERT_TRUE(pump_until([] { return main_window_state().main_window_open; }));
  const std::set<Fl_Window*> with_main = shown_windows();
  // The second request only raises the shown window and gets no outcome.
  auto second = post([] { settings_panel_thread(); });
  second.get();
  EXPECT_FALSE(first.ready());
  EXPECT_EQ(shown_windows(), with_main);
  testing::press_close_box(main_window_state().main_window);
  first.get();
  const std::string printed = ::testing::internal::GetCapturedStdout();
  debug_output = false;
  std::size_t count = 0;
  for (std::size_t at = printed.find("Settings Panel closed"); at != std::string::npos;
       at = printed.find("Settings Panel closed", at + 1))
    ++count;
  EXPECT_EQ(count, 1u);
}

TEST_F(TrayActionsGui, CloseThenCancelKeepsRunning) {
  auto asking = post([] {
    close_confirm_thread();
    return true;  // reached only when the process goes on
  });
  ASSERT_TRUE(pump_until([] { return window_titled("Close Quorbelin") != nullptr; }));
  Fl_Window* confirm = window_titled("Close Quorbelin");
  Fl_Button* cancel = button_labelled(confirm, "Cancel");
  ASSERT_NE(cancel, nullptr);
  cancel->do_callback();
  EXPECT_TRUE(asking.get());
}

TEST_F(TrayActionsGui, CloseThenYesEndsTheProcessWithZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto asking = post([] { close_confirm_thread(); });
        pump_until([] { return window_titled("Close Quorbelin") != nullptr; });
        Fl_Window* confirm = window_titled("Close Quorbelin");
        if (Fl_Button* yes = confirm ? button_labelled(confirm, "Yes") : nullptr)
          yes->do_callback();
        testing::pump_for(20);
        std::_Exit(5);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quorbelin
