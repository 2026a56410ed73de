#pragma once
// What the tests of the assembled program share: a working folder laid out as a `--dev` start
// finds it (database folder, a data map sealed with a test key, the notification picture), a
// stand-in GUI thread that answers the program's GUI tasks by which task they are instead of
// building windows, and waiting on conditions.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "../support/eventually.hpp"
#include "../support/scratch_folder.hpp"
#include "base/config.hpp"
#include "base/flags.hpp"
#include "base/gui_tasks.hpp"
#include "engine/data_map.hpp"
#include "ui/dialogs.hpp"
#include "ui/panel.hpp"
#include "ui/software_about.hpp"
#include "ui/splash_screen.hpp"

namespace quorbelin::testing {

inline constexpr const char* kTestKeyText = "dGVzdCBrZXkgZm9yIHF1b3JiZWxpbiBkYXRhIG1hcHM";

/// Lays out a working folder as a `--dev` start finds it ("db", "map-data/words.map" sealed
/// with the test key, "images/logo.png") and makes it the working directory.
inline void prepare_program_folder(const std::filesystem::path& folder, bool with_data_map = true) {
  namespace fs = std::filesystem;
  fs::create_directories(folder / "db");
  fs::create_directories(folder / "images");
  std::ofstream(folder / "images" / "logo.png") << "picture";
  setenv("QUORBELIN_DATA_MAP_KEY_TEXT", kTestKeyText, 1);
  reload_config();
  if (with_data_map) {
    fs::create_directories(folder / "map-data");
    auto key = derive_data_map_key(kTestKeyText);
    auto bytes = encode_data_map(*key, R"({"longest_input_io": 3, "root": {"b": {"o>": "be"}}})");
    std::ofstream(folder / "map-data" / "words.map", std::ios::binary) << *bytes;
  }
  fs::current_path(folder);
  use_app_data_dir = false;
}

/// Stands in for the GUI thread: takes every posted task, notes what it was ("splash",
/// "hide", "message error: <text>", "confirm <title>: <text>", "main", "about") and answers
/// it as the window would. Tasks and their answers are also written to standard error, where
/// death tests read them.
class FakeGui {
 public:
  /// The one stand-in; its thread starts on first use and serves until the process ends.
  static FakeGui& get() {
    static auto* gui = new FakeGui;  // never destroyed: its thread outlives the tests
    return *gui;
  }

  /// Answer of the next confirm windows.
  void set_confirm_answer(bool yes) {
    std::lock_guard guard(lock_);
    confirm_yes_ = yes;
  }
  /// Ends the process with this code as soon as any task arrives (proves none is posted).
  void exit_on_any_task(int code) {
    std::lock_guard guard(lock_);
    exit_on_task_ = code;
  }
  /// Every task so far, in order.
  std::vector<std::string> tasks() {
    std::lock_guard guard(lock_);
    return tasks_;
  }
  /// How many tasks with this name arrived so far.
  std::size_t count(const std::string& name) {
    std::lock_guard guard(lock_);
    return static_cast<std::size_t>(std::count(tasks_.begin(), tasks_.end(), name));
  }
  void clear() {
    std::lock_guard guard(lock_);
    tasks_.clear();
  }
  /// Whether the stand-in main window is shown.
  bool main_window_open() {
    std::lock_guard guard(lock_);
    return main_window_.has_value();
  }
  /// Closes the stand-in main window: its outcome, Bool true, goes to the waiting poster.
  void close_main_window() {
    std::optional<OutcomeSender> closing;
    {
      std::lock_guard guard(lock_);
      closing.swap(main_window_);
    }
    if (closing) closing->send(GuiValue{true});
  }

 private:
  using TaskPointer = std::optional<OutcomeReceiver> (*)(const std::optional<GuiValue>&);

  FakeGui() {
    gui_ready = true;
    std::thread([this] { serve(); }).detach();
  }

  void serve() {
    while (std::optional<GuiTask> task = gui_channel().receiver.recv()) {
      std::optional<OutcomeReceiver> answer = answer_task(*task);
      task->reply_sender.send(std::move(answer));
    }
  }

  static std::string field(const std::optional<GuiValue>& value, const std::string& key) {
    const FieldMap* map = value ? std::get_if<FieldMap>(&*value) : nullptr;
    if (map == nullptr || !map->contains(key)) return "";
    const std::string* text = std::get_if<std::string>(&map->at(key));
    return text ? *text : "";
  }

  std::optional<OutcomeReceiver> answer_task(const GuiTask& task) {
    const TaskPointer* target = task.task.target<TaskPointer>();
    const TaskPointer which = target ? *target : nullptr;
    std::unique_lock guard(lock_);
    if (exit_on_task_) {
      std::fprintf(stderr, "unexpected GUI task\n");
      std::_Exit(*exit_on_task_);
    }
    std::optional<OutcomeReceiver> answer;
    std::string name = "other";
    if (which == &build_splash_window) {
      name = "splash";
      answer = immediate_outcome(Window{});
    } else if (which == &hide_window) {
      name = "hide";
    } else if (which == &build_message_dialog) {
      name = "message " + field(task.argument, "respond") + ": " + field(task.argument, "payload");
      answer = immediate_outcome(GuiValue{true});
    } else if (which == &build_confirm_dialog) {
      name = "confirm " + field(task.argument, "title") + ": " + field(task.argument, "payload");
      answer = immediate_outcome(GuiValue{confirm_yes_});
    } else if (which == &build_main_window) {
      name = "main";
      // Shown again while shown only raises it, with no outcome for the second poster.
      if (!main_window_) {
        auto [sender, receiver] = outcome_channel();
        main_window_ = std::move(sender);
        answer = std::move(receiver);
      }
    } else if (which == &build_about_window) {
      name = "about";
    }
    tasks_.push_back(name);
    std::fprintf(stderr, "GUI task: %s\n", name.c_str());
    return answer;
  }

  std::mutex lock_;
  std::vector<std::string> tasks_;
  bool confirm_yes_ = false;
  std::optional<int> exit_on_task_;
  std::optional<OutcomeSender> main_window_;
};

/// Splits captured standard output into lines.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace quorbelin::testing
