#include "base/gui_tasks.hpp"

#include <atomic>

#include "base/flags.hpp"

namespace quorbelin {

namespace {

std::atomic<void (*)()> gui_wake{nullptr};

}  // namespace

GuiChannel& gui_channel() {
  // Never destroyed: a worker may end the process with exit() while the GUI thread still
  // takes from the channel, and a destroyed channel would then be used after its end.
  static GuiChannel* channel = [] {
    auto [sender, receiver] = make_channel<GuiTask>();
    return new GuiChannel{std::move(sender), std::move(receiver)};
  }();
  return *channel;
}

void set_gui_wake(void (*wake)()) {
  gui_wake.store(wake);
}

std::optional<GuiValue> run_on_gui_thread(GuiTaskFunction task, std::optional<GuiValue> argument) {
  if (!gui_ready.load()) return std::nullopt;
  auto [reply_sender, reply_receiver] = make_channel<std::optional<OutcomeReceiver>>();
  gui_channel().sender.send(GuiTask{std::move(argument), std::move(task), std::move(reply_sender)});
  if (auto wake = gui_wake.load()) wake();
  std::optional<std::optional<OutcomeReceiver>> reply = reply_receiver.recv();
  if (!reply || !*reply) return std::nullopt;
  return (*reply)->recv();
}

OutcomeReceiver immediate_outcome(GuiValue value) {
  auto [sender, receiver] = outcome_channel();
  sender.send(std::move(value));
  return std::move(receiver);
}

bool run_next_gui_task() {
  std::optional<GuiTask> message = gui_channel().receiver.try_recv();
  if (!message) return false;
  std::optional<OutcomeReceiver> result = message->task(message->argument);
  // A poster that no longer waits makes this send fail, which drops the outcome receiver.
  message->reply_sender.send(std::move(result));
  return true;
}

bool gui_task_queued() {
  return gui_channel().receiver.queued() > 0;
}

}  // namespace quorbelin
