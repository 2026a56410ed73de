#pragma once
// What the Add Application panel tests share: the main window built with the panel shown,
// and the panel's widgets they look at.
#include "gui_harness.hpp"  // first: the toolkit's X11 macros would break gtest
// (the toolkit's widget headers after it)
#include <FL/Fl_Box.H>
#include <FL/Fl_Group.H>

#include "ui/panel.hpp"

namespace quorbelin::testing {

/// A test with the main window built and its Add Application panel shown.
class AddApplicationTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    receiver_ = build_main_window(std::nullopt);
    auto& s = main_window_state();
    show_panel(s.main_window, s.add_application_panel, kAddApplicationSuffix);
    ASSERT_TRUE(pump_until([&] { return s.main_window->shown(); }));
    pump_for(0.1);
  }
  Fl_Window* window() { return main_window_state().main_window; }
  /// The box that takes the drops.
  Fl_Box* drop_target() {
    return static_cast<Fl_Box*>(main_window_state().add_application_panel->child(1));
  }
  /// The line that tells the outcome of a drop.
  Fl_Box* drop_status() {
    auto* panel = main_window_state().add_application_panel;
    return static_cast<Fl_Box*>(panel->child(panel->children() - 2));
  }

  std::optional<OutcomeReceiver> receiver_;
};

}  // namespace quorbelin::testing
