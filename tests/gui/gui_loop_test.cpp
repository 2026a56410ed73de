#include "app/gui_loop.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "../support/eventually.hpp"
#include "base/flags.hpp"
#include "base/gui_tasks.hpp"

namespace quorbelin {
namespace {

using testing::eventually;

constexpr double kUnrelatedEventSeconds = 5.0;

// Posts one task from its own thread; the task notes that it ran on the GUI thread.
struct Poster {
  std::atomic<bool> ran{false};
  std::optional<GuiValue> result;
  std::thread thread;

  explicit Poster(bool value)
      : thread([this, value] {
          result = run_on_gui_thread(
              [this, value](const std::optional<GuiValue>&) -> std::optional<OutcomeReceiver> {
                ran = true;
                return immediate_outcome(value);
              },
              std::nullopt);
        }) {}
  ~Poster() {
    if (thread.joinable()) thread.join();
  }
  std::optional<GuiValue> finish() {
    thread.join();
    return result;
  }
};

void unrelated_event(void*) {}

class GuiLoop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(start_gui_toolkit());
    gui_ready = true;
  }
  void SetUp() override {
    // An unrelated event that ends a blocked wait at last; the loop must never need it. (The
    // toolkit calls a timer only in the wait after the one it ended, so the clock tells.)
    Fl::add_timeout(kUnrelatedEventSeconds, unrelated_event, this);
    unrelated_event_time_ = std::chrono::steady_clock::now() +
                            std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                std::chrono::duration<double>(kUnrelatedEventSeconds));
  }
  void TearDown() override {
    Fl::remove_timeout(unrelated_event, this);
    while (gui_channel().receiver.try_recv()) {
    }
  }
  void show_window() {
    window_ = std::make_unique<Fl_Window>(120, 80, "loop test");
    window_->end();
    window_->show();
    // Let the window's own events (mapping, exposure) pass, so no pass is woken by them.
    ASSERT_TRUE(
        eventually([&] { return Fl::check() && window_->visible() && !window_->damage(); }));
    while (Fl::ready()) Fl::check();
  }
  // Runs passes until the condition holds or the unrelated event came.
  void run_until(const std::function<bool()>& done) {
    while (!done() && !unrelated_event_came()) gui_loop_pass();
  }
  bool unrelated_event_came() const {
    return std::chrono::steady_clock::now() >= unrelated_event_time_;
  }

  std::chrono::steady_clock::time_point unrelated_event_time_;
  std::unique_ptr<Fl_Window> window_;
};

TEST_F(GuiLoop, StartsTheToolkitWithTheLightBlueTheme) {
  EXPECT_STREQ(Fl::scheme(), "gtk+");
  EXPECT_EQ(Fl::visible_focus(), 0);
  auto rgb = [](Fl_Color index) {
    unsigned char r, g, b;
    Fl::get_color(index, r, g, b);
    return (r << 16) | (g << 8) | b;
  };
  EXPECT_EQ(rgb(FL_BACKGROUND_COLOR), 0xD9E4F1);
  EXPECT_EQ(rgb(FL_BACKGROUND2_COLOR), 0xFFFFFF);
  EXPECT_EQ(rgb(FL_FOREGROUND_COLOR), 0x1E395B);
  EXPECT_EQ(rgb(8), 0x35496A);
  EXPECT_EQ(rgb(FL_SELECTION_COLOR), 0x333333);
  EXPECT_EQ(rgb(16), 0xEAF1FA);
}

TEST_F(GuiLoop, AQueuedTaskRunsEvenWhenItsWakeUpWasUsedUp) {
  show_window();
  Poster poster(true);
  ASSERT_TRUE(eventually([] { return gui_channel().receiver.queued() == 1; }));
  // A second task queued without a wake-up of its own, as when one wait took both.
  auto [reply_sender, reply] = make_channel<std::optional<OutcomeReceiver>>();
  bool second_ran = false;
  gui_channel().sender.send(GuiTask{std::nullopt,
                                    [&](const std::optional<GuiValue>&) {
                                      second_ran = true;
                                      return std::optional<OutcomeReceiver>();
                                    },
                                    std::move(reply_sender)});

  gui_loop_pass();
  EXPECT_TRUE(poster.ran);
  EXPECT_FALSE(second_ran);
  gui_loop_pass();  // nothing is left to wake it
  EXPECT_TRUE(second_ran);
  EXPECT_TRUE(reply.try_recv().has_value());
  EXPECT_FALSE(unrelated_event_came());
  EXPECT_EQ(poster.finish(), GuiValue(true));
}

TEST_F(GuiLoop, ATaskPostedWhileTheLoopWaitsWakesIt) {
  show_window();
  Poster poster(true);
  run_until([&] { return poster.ran.load(); });
  EXPECT_TRUE(poster.ran);
  EXPECT_FALSE(unrelated_event_came());
}

TEST_F(GuiLoop, WithNoWindowShownTheLoopKeepsTakingTasks) {
  ASSERT_EQ(Fl::first_window(), nullptr);
  Poster poster(true);
  run_until([&] { return poster.ran.load(); });
  EXPECT_TRUE(poster.ran);
  EXPECT_FALSE(unrelated_event_came());
}

}  // namespace
}  // namespace quorbelin
