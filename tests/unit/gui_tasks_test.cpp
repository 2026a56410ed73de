/*
 * Checks the hand-off between a worker thread and the GUI loop. run_on_gui_thread queues a task on
 * gui_channel and blocks; run_next_gui_task takes and runs one task, whose OutcomeReceiver
 * delivers the value the worker gets back. Poster plays the worker on its own thread while each
 * test plays the GUI loop. The fixture sets gui_ready, without which nothing is queued, and
 * empties the queue afterwards so no task carries over. The worker gets nothing when no outcome is
 * ever sent, when the task returns no receiver, or when the task is dropped unrun.
 */
#include "base/gui_tasks.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../support/eventually.hpp"
#include "base/flags.hpp"

namespace quorbelin {
namespace {

using testing::eventually;

// Counts queued tasks without taking any, so tests can wait for posters.
size_t tasks_waiting() {
  return gui_channel().receiver.queued();
}

FieldMap text_map(const std::string& key, const std::string& text) {
  return FieldMap{{key, FieldValue(text)}};
}

// A poster thread: calls `run_on_gui_thread` and keeps what it returned.
struct Poster {
  std::optional<GuiValue> result;
  std::thread thread;

  // The thread starts at once and writes result; reading it only after the join in finish orders
  // that write before the read.
  Poster(GuiTaskFunction task, std::optional<GuiValue> argument)
      : thread([this, task = std::move(task), argument = std::move(argument)]() mutable {
          result = run_on_gui_thread(std::move(task), std::move(argument));
        }) {}
  // Joins a thread that finish left running.
  ~Poster() {
    if (thread.joinable()) thread.join();
  }
  std::optional<GuiValue> finish() {
    thread.join();
    return result;
  }
};

class GuiTasks : public ::testing::Test {
 protected:
  void SetUp() override { gui_ready = true; }
  void TearDown() override {
    gui_ready = false;
    // Each try_recv takes and destroys one queued task until none is left.
    while (gui_channel().receiver.try_recv()) {
    }
  }
  // Plays the GUI loop's part once a task is queued.
  void run_one_task() {
    // The poster thread may not have queued its task yet, so this waits for it.
    ASSERT_TRUE(eventually([] { return tasks_waiting() > 0; }));
    ASSERT_TRUE(run_next_gui_task());
  }
};

TEST_F(GuiTasks, BeforeTheGuiIsReadyNothingIsPostedAndNoneReturns) {
  gui_ready = false;
  bool ran = false;
  auto result = run_on_gui_thread(
      [&](const std::optional<GuiValue>&) -> std::optional<OutcomeReceiver> {
        ran = true;
        return immediate_outcome(true);
      },
      text_map("title", "dropped"));
  EXPECT_FALSE(result.has_value());
  EXPECT_FALSE(gui_task_queued());
  EXPECT_FALSE(run_next_gui_task());
  EXPECT_FALSE(ran);
}

TEST_F(GuiTasks, TwoPostersRunInPostingOrderAndEachGetsItsOwnResult) {
  std::vector<std::string> ran;
  // Echoes its argument back and notes which poster it served.
  GuiTaskFunction echo = [&](const std::optional<GuiValue>& argument) {
    ran.push_back(std::get<std::string>(std::get<FieldMap>(*argument).at("poster")));
    return std::optional<OutcomeReceiver>(immediate_outcome(*argument));
  };
  Poster first(echo, text_map("poster", "first"));
  // Waiting for the first task before starting the second fixes which one is posted first.
  ASSERT_TRUE(eventually([] { return tasks_waiting() == 1; }));
  Poster second(echo, text_map("poster", "second"));
  ASSERT_TRUE(eventually([] { return tasks_waiting() == 2; }));

  ASSERT_TRUE(run_next_gui_task());
  ASSERT_TRUE(run_next_gui_task());
  // Two posts and two runs leave the queue empty.
  EXPECT_FALSE(run_next_gui_task());

  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(first.finish(), GuiValue(text_map("poster", "first")));
  EXPECT_EQ(second.finish(), GuiValue(text_map("poster", "second")));
}

TEST_F(GuiTasks, ImmediateOutcomeHandsTheWindowBackOnceTheTaskHasRun) {
  static int window_stand_in;
  // The pointer is only carried and compared, never used as a window.
  Window window{reinterpret_cast<Fl_Window*>(&window_stand_in)};
  Poster poster(
      [&](const std::optional<GuiValue>&) -> std::optional<OutcomeReceiver> {
        return immediate_outcome(window);
      },
      std::nullopt);
  run_one_task();
  EXPECT_EQ(poster.finish(), GuiValue(window));
}

TEST_F(GuiTasks, OnlyTheFirstOutcomeCounts) {
  std::optional<OutcomeSender> callback_sender;
  Poster poster(
      [&](const std::optional<GuiValue>&) -> std::optional<OutcomeReceiver> {
        auto [sender, receiver] = outcome_channel();
        callback_sender = sender;
        return std::move(receiver);
      },
      std::nullopt);
  run_one_task();
  // The first value reaches the waiting poster. The second send's result goes unchecked because
  // nothing takes that value.
  EXPECT_TRUE(callback_sender->send(true));
  callback_sender->send(false);
  EXPECT_EQ(poster.finish(), GuiValue(true));
  // The poster has dropped its receiver: a late value fails quietly.
  EXPECT_FALSE(callback_sender->send(false));
}

TEST_F(GuiTasks, EverySenderDroppedWithoutAValueGivesNone) {
  std::vector<OutcomeSender> callback_senders;
  Poster poster(
      [&](const std::optional<GuiValue>&) -> std::optional<OutcomeReceiver> {
        auto [sender, receiver] = outcome_channel();
        callback_senders = {sender, sender};
        return std::move(receiver);
      },
      std::nullopt);
  run_one_task();
  // Dropping both copies of the only sender closes the channel with no value sent.
  callback_senders.pop_back();
  callback_senders.pop_back();
  EXPECT_EQ(poster.finish(), std::nullopt);
}

TEST_F(GuiTasks, NoReceiverOrATaskDroppedUnrunGivesNone) {
  Poster without_receiver(
      [](const std::optional<GuiValue>&) -> std::optional<OutcomeReceiver> { return {}; },
      std::nullopt);
  run_one_task();
  EXPECT_EQ(without_receiver.finish(), std::nullopt);

  bool ran = false;
  Poster dropped(
      [&](const std::optional<GuiValue>&) -> std::optional<OutcomeReceiver> {
        ran = true;
        return immediate_outcome(true);
      },
      GuiValue(true));
  ASSERT_TRUE(eventually([] { return tasks_waiting() == 1; }));
  // Destroying the task without running it is what releases the blocked poster, with no value.
  gui_channel().receiver.try_recv();  // taken and dropped, never run
  EXPECT_EQ(dropped.finish(), std::nullopt);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace quorbelin
