#include "app/window_sensor.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "../support/eventually.hpp"
#include "app/window_manager.hpp"
#include "base/flags.hpp"
#include "engine/key_handling.hpp"
#include "engine/typing_buffer.hpp"
#include "platform/fake/foreground_fake.hpp"
#include "store/settings.hpp"

namespace fake = quorbelin::platform::fake;
using quorbelin::check_foreground_app;
using quorbelin::testing::eventually;

namespace {

std::size_t occurrences(const std::string& text, const std::string& line) {
  std::size_t count = 0;
  for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
  return count;
}

void fill_buffer() {
  quorbelin::with_typing_state([](quorbelin::TypingState& s) { s.typing_buffer = "abc"; });
}

bool buffer_was_reset() {
  bool empty = false;
  quorbelin::with_typing_state([&](quorbelin::TypingState& s) { empty = s.typing_buffer.empty(); });
  return empty;
}

void bring_forward(std::uint32_t pid, std::string exe) {
  fake::set_foreground_process({pid, std::move(exe)});
}

class WindowSensor : public ::testing::Test {
 protected:
  void SetUp() override {
    // Selected too: the desktop's own shell and panels, and the program itself.
    quorbelin::set_working_window_list(
        {"mousepad", "gedit", "gnome-shell", "plasmashell", "xfce4-panel", "quorbelin"});
  }
  void TearDown() override {
    quorbelin::stop_window_sensor();
    EXPECT_TRUE(eventually([] { return quorbelin::window_sensor_threads() == 0; }));
    quorbelin::debug_output = false;
  }

  // A process id no earlier check has seen, so the last match is known to be another one.
  static std::uint32_t fresh_pid() {
    static std::uint32_t next = 1000;
    return next++;
  }
};

}  // namespace

TEST_F(WindowSensor, ForegroundInfoWrapsThePlatform) {
  bring_forward(77, "gedit");
  auto info = quorbelin::foreground_window_info();
  EXPECT_EQ(info.process_id, 77u);
  EXPECT_EQ(info.exe_name, "gedit");
}

TEST_F(WindowSensor, ChecksNamesByteForByteAndNeverTheExcludedOnes) {
  struct Case {
    std::uint32_t pid;
    const char* exe;
    bool selected;
  };
  const Case cases[] = {
      {fresh_pid(), "mousepad", true},
      {fresh_pid(), "Mousepad", false},
      {fresh_pid(), "gnome-shell", false},
      {fresh_pid(), "Gnome-Shell", false},  // not excluded, but not selected either
      {fresh_pid(), "plasmashell", false},
      {fresh_pid(), "xfce4-panel", false},
      {fresh_pid(), "quorbelin", false},
      {fresh_pid(), "gedit", true},
      {fresh_pid(), "", false},
      {0, "", false},
  };
  for (const Case& c : cases) {
    bring_forward(c.pid, c.exe);
    EXPECT_EQ(check_foreground_app(), c.selected) << c.exe;
  }
  quorbelin::set_working_window_list({});
  bring_forward(fresh_pid(), "mousepad");
  fill_buffer();
  EXPECT_FALSE(check_foreground_app());
  EXPECT_FALSE(buffer_was_reset());
}

TEST_F(WindowSensor, ResetsTheTypingStateWhenAnotherSelectedProcessComesForward) {
  const std::uint32_t a = fresh_pid(), b = fresh_pid(), a2 = fresh_pid(), x = fresh_pid();
  struct Step {
    std::uint32_t pid;
    const char* exe;
    bool reset;
  };
  const Step steps[] = {
      {a, "mousepad", true},      // the first match after others always resets
      {a, "mousepad", false},     // another window of the same process
      {x, "unselected", false},   // passing through an unselected window
      {a, "mousepad", false},     // ... does not count
      {b, "gedit", true},         // another selected application
      {a, "mousepad", true},      //
      {a2, "mousepad", true},     // a second instance of the same executable
      {a, "mousepad", true},      //
      {x, "gnome-shell", false},  // excluded
      {a, "mousepad", false},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    bring_forward(steps[i].pid, steps[i].exe);
    fill_buffer();
    (void)check_foreground_app();
    EXPECT_EQ(buffer_was_reset(), steps[i].reset) << "step " << i;
  }
}

TEST_F(WindowSensor, ASwitchThatAChangeOfFocusResetKeepsWhatWasTypedSince) {
  const std::uint32_t a = fresh_pid(), b = fresh_pid();
  bring_forward(a, "mousepad");
  (void)check_foreground_app();
  const bool was_active = quorbelin::is_active.exchange(true);
  // The hook reports the focus going to gedit before the window manager names it, and the
  // user types on there before the sensor's next look.
  quorbelin::on_focus_change();
  bring_forward(b, "gedit");
  fill_buffer();
  (void)check_foreground_app();
  EXPECT_FALSE(buffer_was_reset());
  // A switch the hook did not report is still the sensor's to reset.
  bring_forward(a, "mousepad");
  fill_buffer();
  (void)check_foreground_app();
  EXPECT_TRUE(buffer_was_reset());
  quorbelin::is_active = was_active;
}

TEST_F(WindowSensor, SaysWhenTheBufferIsReset) {
  quorbelin::debug_output = true;
  bring_forward(fresh_pid(), "gedit");
  ::testing::internal::CaptureStdout();
  (void)check_foreground_app();
  (void)check_foreground_app();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Window Change buffer sense\n");
}

TEST_F(WindowSensor, FollowsTheForegroundWhileRunning) {
  bring_forward(fresh_pid(), "gedit");
  quorbelin::foreground_selected = false;
  quorbelin::start_window_sensor();
  EXPECT_TRUE(eventually([] { return quorbelin::foreground_selected.load(); }));
  bring_forward(fresh_pid(), "calc");
  EXPECT_TRUE(eventually([] { return !quorbelin::foreground_selected.load(); }));
  quorbelin::stop_window_sensor();
  ASSERT_TRUE(eventually([] { return quorbelin::window_sensor_threads() == 0; }));
  // With no thread left nothing asks any more: the last answer stays.
  std::size_t queries = fake::foreground_queries();
  bring_forward(fresh_pid(), "gedit");
  EXPECT_EQ(fake::foreground_queries(), queries);
  EXPECT_FALSE(quorbelin::foreground_selected.load());
}

TEST_F(WindowSensor, StartTwiceRunsOneThread) {
  quorbelin::debug_output = true;
  ::testing::internal::CaptureStdout();
  quorbelin::start_window_sensor();
  quorbelin::start_window_sensor();
  EXPECT_EQ(quorbelin::window_sensor_threads(), 1u);
  quorbelin::stop_window_sensor();
  ASSERT_TRUE(eventually([] { return quorbelin::window_sensor_threads() == 0; }));
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(occurrences(out, "Running Window Sensor\n"), 1u);
  EXPECT_EQ(occurrences(out, "Window Sensor thread\n"), 1u);
  EXPECT_EQ(occurrences(out, "Window sensor already running\n"), 1u);
}

TEST_F(WindowSensor, StartRightAfterStopWaitsForTheStoppingThread) {
  quorbelin::debug_output = true;
  ::testing::internal::CaptureStdout();
  for (int round = 0; round < 3; ++round) {
    std::size_t queries = fake::foreground_queries();
    quorbelin::start_window_sensor();
    // From the second round on the stop comes while the thread is in its pause.
    if (round > 0) {
      ASSERT_TRUE(eventually([&] { return fake::foreground_queries() > queries; }));
    }
    quorbelin::stop_window_sensor();
    quorbelin::start_window_sensor();
    // The first thread has ended before the second start returned.
    EXPECT_EQ(quorbelin::window_sensor_threads(), 1u) << round;
    quorbelin::stop_window_sensor();
    ASSERT_TRUE(eventually([] { return quorbelin::window_sensor_threads() == 0; }));
  }
  EXPECT_EQ(occurrences(::testing::internal::GetCapturedStdout(), "Window Sensor thread\n"), 6u);
}

TEST_F(WindowSensor, StopWithoutAStartOnlyClearsTheFlag) {
  quorbelin::debug_output = true;
  ::testing::internal::CaptureStdout();
  quorbelin::stop_window_sensor();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Window sensor closed\n");
  EXPECT_EQ(quorbelin::window_sensor_threads(), 0u);
}
