#pragma once
// Requests from worker threads to the GUI thread. Only the GUI thread builds windows; another
// thread posts a `GuiTask` with `run_on_gui_thread` and blocks until the GUI loop has run it
// and, when the task handed back an outcome receiver, until the window sends its outcome.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>

#include "base/channel.hpp"

class Fl_Window;

namespace quorbelin {

/// A handle of a toolkit window; copies refer to the same window, and dropping one never
/// destroys the window.
struct Window {
  Fl_Window* handle = nullptr;
  bool operator==(const Window&) const = default;
};

/// A value in a `FieldMap`: Number, Float, Text or Bool, in this order.
using FieldValue = std::variant<std::int64_t, double, std::string, bool>;

/// Text keys to `FieldValue`s, without order.
using FieldMap = std::unordered_map<std::string, FieldValue>;

/// The value passed to and returned from a GUI task: a `Window`, a `FieldMap` or a Bool.
/// Where it is passed it is optional: none means no value.
using GuiValue = std::variant<Window, FieldMap, bool>;

/// A sending end of an outcome channel; a window's callbacks keep copies.
using OutcomeSender = Sender<GuiValue>;
/// The receiving end of an outcome channel; the posting thread waits on it.
using OutcomeReceiver = Receiver<GuiValue>;

/// A new outcome channel: a sending end (copy it freely) and the receiver.
inline std::pair<OutcomeSender, OutcomeReceiver> outcome_channel() {
  return make_channel<GuiValue>();
}

/// A task function: runs on the GUI thread with the toolkit lock held, must not wait for
/// other threads, and returns an outcome receiver when its window reports an outcome later.
using GuiTaskFunction =
    std::function<std::optional<OutcomeReceiver>(const std::optional<GuiValue>& argument)>;

/// The message posted to the GUI thread.
struct GuiTask {
  std::optional<GuiValue> argument;
  GuiTaskFunction task;
  Sender<std::optional<OutcomeReceiver>> reply_sender;
};

/// The application-wide queue of tasks from any thread to the GUI loop.
struct GuiChannel {
  Sender<GuiTask> sender;
  Receiver<GuiTask> receiver;
};

/// The one `GuiChannel`, created on first use and kept for the life of the process.
GuiChannel& gui_channel();

/// Sets what wakes the GUI thread after a post (the GUI loop installs Fl::awake); until then a
/// post wakes nothing and the loop finds the task on its next pass.
void set_gui_wake(void (*wake)());

/// Posts the task with its argument and waits for its result and then its first outcome.
/// Returns none when the GUI is not ready, the task was dropped unrun, it gave no outcome
/// receiver, or every outcome sender went without a value. Never call it on the GUI thread.
std::optional<GuiValue> run_on_gui_thread(GuiTaskFunction task, std::optional<GuiValue> argument);

/// An outcome receiver that already holds the value and can receive nothing more; a task
/// returns it to hand, say, the window it just built straight back to the caller.
OutcomeReceiver immediate_outcome(GuiValue value);

/// The GUI loop's side: takes at most one queued task without waiting, runs it and replies.
/// Returns whether a task ran. GUI thread only.
bool run_next_gui_task();

/// Whether a task waits in `gui_channel` right now.
bool gui_task_queued();

}  // namespace quorbelin
