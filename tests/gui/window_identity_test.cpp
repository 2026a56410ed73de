// What the desktop's taskbar and window switcher read from every window of the program: its
// class and its icon, read back with xprop from the X server.
// clang-format off
#include "gui_harness.hpp"  // first: the toolkit's X11 macros would break gtest
// clang-format on
#include <FL/Fl_Window.H>
#include <FL/x.H>

#include "command_output.hpp"
#include "ui/dialogs.hpp"
#include "ui/panel.hpp"
#include "ui/software_about.hpp"
#include "ui/splash_screen.hpp"

namespace quorbelin {
namespace {

using testing::command_output;
using testing::shown_windows;

// Shows windows through their GUI tasks, as the program's threads post them, and closes
// them all at the end, so that each posting thread gets its outcome.
class WindowIdentityTest : public testing::GuiTest {
 protected:
  void TearDown() override {
    for (Fl_Window* window : shown_windows()) window->hide();
    for (auto& posted : posted_) posted.get();
    GuiTest::TearDown();
  }

  // The window that the task showed.
  Fl_Window* shown_by(GuiTaskFunction task, std::optional<GuiValue> request = std::nullopt) {
    const auto before = shown_windows();
    posted_.push_back(testing::post_task(std::move(task), std::move(request)));
    Fl_Window* shown = testing::pump_until_new_window(before);
    EXPECT_NE(shown, nullptr);
    testing::pump_for(0.2);
    return shown;
  }

  std::vector<testing::Posted<std::optional<GuiValue>>> posted_;
};

std::string property(Fl_Window* window, const std::string& name) {
  return command_output("xprop -id " + std::to_string(fl_xid(window)) + " -notype " + name +
                        " | head -1");
}

TEST_F(WindowIdentityTest, EveryWindowHasTheProgramsClassAndAnIcon) {
  const FieldMap message{{"respond", std::string("error")}, {"payload", std::string("x")}};
  const FieldMap confirm{{"title", std::string("t")}, {"payload", std::string("q")}};
  struct Case {
    const char* name;
    std::function<Fl_Window*()> open;
    const char* icon;  // the icon's size: logo.png 128, logo.ico 64, a dialog's sign 32
  };
  const Case cases[] = {
      {"splash", [this] { return shown_by(build_splash_window); }, "128 x 128"},
      {"loading", [this] { return shown_by(build_loading_window); }, "128 x 128"},
      {"message", [&, this] { return shown_by(build_message_dialog, message); }, "32 x 32"},
      {"confirm", [&, this] { return shown_by(build_confirm_dialog, confirm); }, "64 x 64"},
      {"main", [this] { return shown_by(build_main_window); }, "64 x 64"},
      {"about", [this] { return shown_by(build_about_window); }, "64 x 64"},
      // Without its own icon file, a window shows the program's logo.
      {"confirm without logo.ico",
       [&, this] {
         std::filesystem::remove("images/logo.ico");
         return shown_by(build_confirm_dialog, confirm);
       },
       "128 x 128"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fl_Window* window = c.open();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(property(window, "WM_CLASS"), "WM_CLASS = \"quorbelin\", \"Quorbelin\"");
    EXPECT_NE(property(window, "_NET_WM_ICON").find(std::string("Icon (") + c.icon + "):"),
              std::string::npos)
        << property(window, "_NET_WM_ICON");
  }
}

}  // namespace
}  // namespace quorbelin
