// The assembled program on the fake backend, started once per test process by the start-up
// worker: its start, its tray menu and the on/off switch from every side (menu, double click,
// F3), Settings, About and Close, and switches from many threads at once.

#include "app/tray_actions.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/on_off_switch.hpp"
#include "app/startup.hpp"
#include "app/tray_icons.hpp"
#include "app/window_sensor.hpp"
#include "engine/key_handling.hpp"
#include "engine/keyboard_hook.hpp"
#include "platform/fake/foreground_fake.hpp"
#include "platform/fake/input_fake.hpp"
#include "platform/fake/notification_fake.hpp"
#include "platform/fake/tray_fake.hpp"
#include "startup_test_support.hpp"

namespace quorbelin {
namespace {

namespace fake = platform::fake;
using ::testing::ElementsAre;
using testing::eventually;
using ::testing::ExitedWithCode;
using testing::FakeGui;

// Standard output goes through a pipe for the whole test process: a reader thread passes it
// on and keeps the lines, so a test can read the debug lines printed so far while the program
// goes on printing.
class StdoutLog {
 public:
  void start() {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::fflush(stdout);
    const int original = ::dup(STDOUT_FILENO);
    ::dup2(ends[1], STDOUT_FILENO);
    ::close(ends[1]);
    std::thread([this, from = ends[0], original] {
      char chunk[4096];
      for (ssize_t got; (got = ::read(from, chunk, sizeof chunk)) > 0;) {
        (void)!::write(original, chunk, static_cast<std::size_t>(got));
        std::lock_guard guard(lock_);
        text_.append(chunk, static_cast<std::size_t>(got));
      }
    }).detach();
  }
  std::vector<std::string> lines() {
    std::lock_guard guard(lock_);
    return testing::lines_of(text_);
  }

 private:
  std::mutex lock_;
  std::string text_;
};

// The lines printed from index `from` on, without those of the window sensor's check (its
// thread runs on its own time) and of the test framework.
std::vector<std::string> program_lines(const std::vector<std::string>& lines, std::size_t from) {
  std::vector<std::string> kept;
  for (std::size_t i = from; i < lines.size(); ++i)
    if (lines[i] != "Window Sensor thread" && lines[i] != "Window Change buffer sense" &&
        !lines[i].starts_with("["))
      kept.push_back(lines[i]);
  return kept;
}

bool hook_enabled() {
  const HookState& state = *keyboard_hook().state;
  std::shared_lock guard(state.lock);
  return state.enabled;
}

platform::IconImage icon_of(bool active) {
  return *platform::decode_ico(active ? active_tray_icon : inactive_tray_icon);
}

// Everything that shows the state agrees with `is_active`.
bool consistent_with(bool active) {
  return is_active == active && fake::tray_checked_by_label("Active") == active &&
         fake::tray_tooltip() == (active ? "Quorbelin" : "Quorbelin (INACTIVE)") &&
         fake::tray_image().rgba == icon_of(active).rgba && hook_enabled() == active &&
         window_sensor_threads() == (active ? 1u : 0u);
}

class Program : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    scratch_ =
        new testing::SharedScratchFolder("QUORBELIN_PROGRAM_TEST_FOLDER", "quorbelin-program");
    testing::prepare_program_folder(scratch_->path());
    fake::set_foreground_process({42, "mousepad"});  // selected by default
    debug_output = true;
    log_ = new StdoutLog;  // never destroyed: its reader thread runs until the process ends
    log_->start();
    FakeGui::get();
    std::thread(startup_worker, Args{}).join();
    start_tasks_ = new std::vector<std::string>(FakeGui::get().tasks());
    EXPECT_TRUE(eventually([] { return notified(1); })) << "the start's notification";
    start_notifications_ = new std::vector<platform::Notification>(fake::shown_notifications());
  }

  // The threads the program leaves running are brought to rest, and this thread takes the
  // locks they last released, before the static objects they used are destroyed at exit.
  static void TearDownTestSuite() {
    EXPECT_TRUE(wait_until_keys_handled(std::chrono::seconds(10)));
    set_active_state(false, false);
    EXPECT_TRUE(eventually([] { return window_sensor_threads() == 0; }));
    fake::clear_notifications();
    delete scratch_;
  }

  void SetUp() override {
    // Every test begins with the program on and nothing pending.
    ASSERT_TRUE(fake::wait_input_idle());
    ASSERT_TRUE(wait_until_keys_handled(std::chrono::seconds(10)));
    if (!is_active) set_active_state(true, false);
    ASSERT_TRUE(eventually([] { return consistent_with(true); }));
    fake::clear_notifications();
    FakeGui::get().clear();
    mark_ = log_->lines().size();
  }

  // The lines printed since the test began. The reader thread copies them on its own time:
  // wait for a line (`eventually`) rather than look once.
  std::vector<std::string> new_lines() const { return program_lines(log_->lines(), mark_); }
  bool printed(const std::string& line) const {
    auto lines = new_lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  static bool notified(std::size_t count) { return fake::shown_notifications().size() == count; }

  static inline testing::SharedScratchFolder* scratch_ = nullptr;
  static inline StdoutLog* log_ = nullptr;
  static inline std::vector<std::string>* start_tasks_ = nullptr;
  static inline std::vector<platform::Notification>* start_notifications_ = nullptr;
  std::size_t mark_ = 0;
};

TEST_F(Program, NormalStartPrintsItsLinesInOrderAndSwitchesOnWithTheNotification) {
  // The reader thread copies standard output on its own time: wait for the start's last line.
  std::vector<std::string> lines;
  EXPECT_TRUE(eventually([&] {
    lines = program_lines(log_->lines(), 0);
    return std::find(lines.begin(), lines.end(), "Quorbelin Activated") != lines.end();
  }));
  auto started = std::find(lines.begin(), lines.end(), "Started");
  ASSERT_NE(started, lines.end());
  EXPECT_EQ(std::vector<std::string>(started, std::min(lines.end(), started + 12)),
            (std::vector<std::string>{"Started", "Process state change request",
                                      "Process state changing", "Starting", "Running Window Sensor",
                                      "Context checking update", "Keyboard Resume",
                                      "Process change icon change step", "Checkable update",
                                      "Icon setting", "Tooltip changing", "Quorbelin Activated"}));
  EXPECT_THAT(*start_tasks_, ElementsAre("splash", "hide"));
  ASSERT_EQ(start_notifications_->size(), 1u);
  const platform::Notification& shown = start_notifications_->front();
  EXPECT_EQ(shown.title, "Quorbelin: Activated");
  EXPECT_EQ(shown.body, "Quorbelin has started successfully.");
  EXPECT_EQ(shown.icon_path, std::filesystem::canonical(scratch_->path() / "images" / "logo.png"));
  EXPECT_EQ(shown.app_name, "Quorbelin");
  EXPECT_EQ(shown.timeout_ms, 6000);
  EXPECT_TRUE(foreground_selected);
  EXPECT_TRUE(fake::wait_input_hook_running());
  EXPECT_TRUE(splash_window().has_value());
}

TEST_F(Program, MenuHasItsSevenEntriesAndTheAutomaticNumbers) {
  using Kind = platform::TrayMenuItem::Kind;
  std::vector<std::pair<Kind, std::string>> menu;
  for (const fake::FakeTrayEntry& entry : fake::tray_menu())
    menu.emplace_back(entry.kind, entry.label);
  EXPECT_THAT(menu, ElementsAre(std::pair{Kind::checkable, std::string("Active")},
                                std::pair{Kind::separator, std::string()},
                                std::pair{Kind::item, std::string("Settings")},
                                std::pair{Kind::item, std::string("Manage")},
                                std::pair{Kind::item, std::string("About")},
                                std::pair{Kind::separator, std::string()},
                                std::pair{Kind::item, std::string("Close")}));
  const auto& numbers = tray_handle.load()->numbers;
  for (std::uint32_t used : {2u, 3u, 4u, 6u}) EXPECT_TRUE(numbers.contains(MenuId{used})) << used;
  for (std::uint32_t separator : {1u, 5u}) EXPECT_FALSE(numbers.contains(MenuId{separator}));
  EXPECT_TRUE(numbers.contains(MenuText{"active_item"}));

  // Manage does nothing: the About choice behind it is the next thing that happens.
  ASSERT_TRUE(fake::tray_choose("Manage"));
  ASSERT_TRUE(fake::tray_choose("About"));
  ASSERT_TRUE(eventually([] { return FakeGui::get().count("about") == 1; }));
  EXPECT_THAT(FakeGui::get().tasks(), ElementsAre("about"));
  EXPECT_TRUE(consistent_with(true));
  EXPECT_TRUE(notified(0));
}

TEST_F(Program, DoubleClickSwitchesOffAndOnWithNotificationsAndAClickDoesNothing) {
  fake::tray_click();
  fake::tray_double_click();
  ASSERT_TRUE(eventually([] { return notified(1) && consistent_with(false); }));
  EXPECT_EQ(fake::shown_notifications()[0].title, "Quorbelin: Inactive");
  EXPECT_EQ(fake::shown_notifications()[0].body, "Quorbelin Got disabled");

  fake::tray_double_click();
  ASSERT_TRUE(eventually([] { return notified(2) && consistent_with(true); }));
  EXPECT_EQ(fake::shown_notifications()[1].title, "Quorbelin: Activated");
}

TEST_F(Program, F3SwitchesWithoutANotification) {
  fake::push_key_tap(virtual_key(KeyCode::f3), "");
  ASSERT_TRUE(eventually([] { return consistent_with(false); }));
  ASSERT_TRUE(wait_until_keys_handled(std::chrono::seconds(10)));
  // Off, F3 still reaches the program.
  fake::push_key_tap(virtual_key(KeyCode::f3), "");
  ASSERT_TRUE(eventually([] { return consistent_with(true); }));
  ASSERT_TRUE(wait_until_keys_handled(std::chrono::seconds(10)));
  EXPECT_TRUE(notified(0));
  EXPECT_TRUE(eventually([this] { return printed("Quorbelin Inactive"); }));
}

TEST_F(Program, ActiveEntrySwitchesToTheOppositeOfItsMarkThenPrintsItsLine) {
  ASSERT_TRUE(fake::tray_choose("Active"));
  ASSERT_TRUE(eventually([this] { return printed("Active Item Clicked"); }));
  // The sensor thread ends within its pause.
  EXPECT_TRUE(eventually([] { return consistent_with(false); }));
  EXPECT_TRUE(eventually([] { return notified(1); }));
  auto lines = new_lines();
  EXPECT_LT(std::find(lines.begin(), lines.end(), "Quorbelin Inactive"),
            std::find(lines.begin(), lines.end(), "Active Item Clicked"));

  ASSERT_TRUE(fake::tray_choose("Active"));
  ASSERT_TRUE(eventually([] { return notified(2) && consistent_with(true); }));
  EXPECT_EQ(fake::shown_notifications()[1].title, "Quorbelin: Activated");
}

// A notification service that does not answer holds up only the notifications: the switch
// is complete while the first one still waits, that one is dropped with a debug line at its
// time-out, and those behind it go out in the order of the switches.
TEST_F(Program, AHungNotificationServiceNeitherStallsTheSwitchNorReordersNotifications) {
  fake::set_notifications_hang(true);
  set_active_state(false, true);
  ASSERT_TRUE(eventually([] { return fake::waiting_notifications() == 1; }))
      << "the switch returned only once the service had given up";
  EXPECT_TRUE(
      eventually([this] { return consistent_with(false) && printed("Quorbelin Inactive"); }));
  set_active_state(true, true);
  EXPECT_EQ(fake::waiting_notifications(), 1u);
  EXPECT_TRUE(eventually([] { return consistent_with(true); }));
  ASSERT_TRUE(eventually([this] {
    return printed(
        "Notification dropped: Quorbelin: Inactive: no answer from the notification "
        "service");
  }));
  fake::set_notifications_hang(false);
  ASSERT_TRUE(eventually([] { return notified(1); }));
  EXPECT_EQ(fake::shown_notifications()[0].title, "Quorbelin: Activated");

  fake::clear_notifications();
  for (bool active : {false, true, false, true}) set_active_state(active, true);
  ASSERT_TRUE(eventually([] { return notified(4); }));
  std::vector<std::string> titles;
  for (const auto& shown : fake::shown_notifications()) titles.push_back(shown.title);
  EXPECT_THAT(titles, ElementsAre("Quorbelin: Inactive", "Quorbelin: Activated",
                                  "Quorbelin: Inactive", "Quorbelin: Activated"));
}

TEST_F(Program, SettingsTwiceShowsOneMainWindowAndGivesOneOutcome) {
  ASSERT_TRUE(fake::tray_choose("Settings"));
  ASSERT_TRUE(eventually([] { return FakeGui::get().main_window_open(); }));
  ASSERT_TRUE(fake::tray_choose("Settings"));
  ASSERT_TRUE(eventually([] { return FakeGui::get().count("main") == 2; }));
  EXPECT_FALSE(printed("Settings Panel closed"));

  FakeGui::get().close_main_window();
  ASSERT_TRUE(eventually([this] { return printed("Settings Panel closed"); }));
  auto lines = new_lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Settings Panel"), 2);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Settings Panel closed"), 1);
}

TEST_F(Program, AboutTwiceAsksForTheAboutWindowEachTime) {
  ASSERT_TRUE(fake::tray_choose("About"));
  ASSERT_TRUE(fake::tray_choose("About"));
  ASSERT_TRUE(eventually([] { return FakeGui::get().count("about") == 2; }));
  ASSERT_TRUE(eventually([this] {
    auto lines = new_lines();
    return std::count(lines.begin(), lines.end(), "about view") == 2;
  }));
}

TEST_F(Program, CloseThenCancelKeepsTheProgramRunning) {
  FakeGui::get().set_confirm_answer(false);
  ASSERT_TRUE(fake::tray_choose("Close"));
  ASSERT_TRUE(eventually([] {
    return FakeGui::get().count(
               "confirm Close Quorbelin: Are you sure you want to close Quorbelin?") == 1;
  }));
  EXPECT_TRUE(eventually([this] { return printed("Close Item Clicked"); }));
  // Still alive and still switching.
  fake::tray_double_click();
  ASSERT_TRUE(eventually([] { return notified(1) && consistent_with(false); }));
}

TEST_F(Program, CloseThenYesEndsTheProcessWithZero) {
  EXPECT_EXIT(
      {
        FakeGui::get().set_confirm_answer(true);
        fake::tray_choose("Close");
        eventually([] { return false; }, std::chrono::seconds(30));
        std::_Exit(5);
      },
      ExitedWithCode(0), "GUI task: confirm Close Quorbelin");
}

TEST_F(Program, ConcurrentSwitchesNeverDeadlockAndEndConsistent) {
  // F3, double clicks, the Active entry and direct switches, all at once.
  auto storm = std::async(std::launch::async, [] {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([t] {
        std::mt19937 random(t);
        for (int i = 0; i < 25; ++i) {
          switch ((t + i) % 4) {
            case 0:
              fake::push_key_tap(virtual_key(KeyCode::f3), "");
              break;
            case 1:
              fake::tray_double_click();
              break;
            case 2:
              fake::tray_choose("Active");
              break;
            default:
              set_active_state(random() % 2 == 0, false);
              break;
          }
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    return fake::wait_input_idle() && wait_until_keys_handled(std::chrono::seconds(30));
  });
  if (storm.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "the switches deadlocked";
    std::abort();  // the stuck threads cannot be joined
  }
  ASSERT_TRUE(storm.get());
  // The tray handles its events in order, so once an About choice made now has arrived, every
  // switch of the storm has run; then every face of the state agrees.
  FakeGui::get().clear();
  ASSERT_TRUE(fake::tray_choose("About"));
  ASSERT_TRUE(
      eventually([] { return FakeGui::get().count("about") == 1; }, std::chrono::seconds(60)));
  EXPECT_TRUE(eventually([] { return consistent_with(is_active); }));
  set_active_state(false, false);
  EXPECT_TRUE(eventually([] { return consistent_with(false); }));
}

}  // namespace
}  // namespace quorbelin
