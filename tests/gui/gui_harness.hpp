#pragma once
// What the window tests share: a scratch working folder with the program's pictures and a
// database folder, a GUI loop pumped by the test's main thread, posting from a worker
// thread, and toolkit events delivered through the toolkit's own dispatch.

// gtest and the program's headers come before the toolkit's, whose X11 headers define
// macros (None, Status, Bool) that would break them.
#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "../support/scratch_folder.hpp"
#include "app/gui_loop.hpp"
#include "base/flags.hpp"
#include "base/gui_tasks.hpp"
#include "base/result.hpp"
#include "store/settings.hpp"
#include "store/store.hpp"

namespace quorbelin::testing {

inline std::filesystem::path source_images() {
  return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "images";
}

/// Pumps the GUI loop (toolkit events and GUI tasks) until the condition holds or 10 s pass.
inline bool pump_until(const std::function<bool()>& done, double seconds = 10) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(int(seconds * 1000));
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    Fl::wait(0.01);
    run_next_gui_task();
  }
  return true;
}

/// Pumps the GUI loop for a while (to let timeouts and redraws happen).
inline void pump_for(double seconds) {
  const auto end =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(int(seconds * 1000));
  while (std::chrono::steady_clock::now() < end) {
    Fl::wait(0.01);
    run_next_gui_task();
  }
}

/// A call of a posting helper on a worker thread, whose result the test collects later.
template <class T>
struct Posted {
  std::future<T> result;
  std::thread worker;

  bool ready() const {
    return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }
  /// Pumps until the worker has its result, then joins it and hands the result over. A worker
  /// still waiting after 10 s (for a window nobody closed) fails the test with an exception,
  /// after which the test's own clean-up runs: joining it would hang the run.
  T get() {
    if (!pump_until([this] { return ready(); })) {
      worker.detach();
      throw std::runtime_error("the posted call did not return within 10 s");
    }
    worker.join();
    return result.get();
  }
};

/// The windows shown now.
inline std::set<Fl_Window*> shown_windows() {
  std::set<Fl_Window*> windows;
  for (Fl_Window* w = Fl::first_window(); w != nullptr; w = Fl::next_window(w)) windows.insert(w);
  return windows;
}

/// Pumps until a window shows that is not among `before` (10 s at most), and returns it; null
/// when none came. The first window alone would not tell: an event for another window (a
/// focus change, an expose) moves that one to the front of the toolkit's list.
inline Fl_Window* pump_until_new_window(const std::set<Fl_Window*>& before) {
  Fl_Window* shown = nullptr;
  pump_until([&] {
    for (Fl_Window* w : shown_windows())
      if (!before.count(w)) shown = w;
    return shown != nullptr;
  });
  return shown;
}

template <class F>
auto post(F call) -> Posted<decltype(call())> {
  using T = decltype(call());
  std::packaged_task<T()> task(std::move(call));
  Posted<T> posted{task.get_future(), {}};
  posted.worker = std::thread(std::move(task));
  return posted;
}

/// Runs a GUI task from a worker thread and pumps until the task has run.
inline Posted<std::optional<GuiValue>> post_task(GuiTaskFunction task,
                                                 std::optional<GuiValue> argument = std::nullopt) {
  return post([task = std::move(task), argument = std::move(argument)]() mutable {
    return run_on_gui_thread(task, std::move(argument));
  });
}

/// A keyboard key as the toolkit delivers it to a window.
inline int press_key(Fl_Window* window, int key, const char* text = "") {
  Fl::e_keysym = key;
  Fl::e_original_keysym = key;
  Fl::e_state = 0;
  Fl::e_text = const_cast<char*>(text);
  Fl::e_length = static_cast<int>(std::strlen(text));
  return Fl::handle(FL_KEYBOARD, window);
}

/// A left click at window coordinates, as the toolkit delivers it.
inline void click(Fl_Window* window, int x, int y) {
  Fl::e_x = x;
  Fl::e_y = y;
  Fl::e_x_root = window->x() + x;
  Fl::e_y_root = window->y() + y;
  Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
  Fl::e_state = FL_BUTTON1;
  Fl::e_clicks = 0;
  Fl::handle(FL_PUSH, window);
  Fl::e_state = 0;
  Fl::handle(FL_RELEASE, window);
}

/// The window manager's close box: the toolkit turns it into FL_CLOSE for the window.
inline void press_close_box(Fl_Window* window) {
  Fl::handle(FL_CLOSE, window);
}

/// Moves the pointer (as the toolkit sees it) to window coordinates.
inline void point_at(Fl_Window* window, int x, int y) {
  Fl::e_x = x;
  Fl::e_y = y;
  Fl::e_x_root = window->x() + x;
  Fl::e_y_root = window->y() + y;
}

/// Saves a picture of the screen when QUORBELIN_SCREENSHOT_DIR names a folder.
inline void screenshot(const std::string& name) {
  const char* dir = std::getenv("QUORBELIN_SCREENSHOT_DIR");
  if (dir == nullptr || *dir == '\0') return;
  pump_for(0.3);
  Fl::flush();
  const std::string command = "xwd -root -silent -display \"$DISPLAY\" | convert xwd:- \"" +
                              std::string(dir) + "/" + name + ".png\"";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

/// A test in its own scratch working folder (with ./images and ./db) and a running GUI.
class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    scratch_.emplace("QUORBELIN_GUI_TEST_FOLDER", "quorbelin-gui");
    folder_ = scratch_->path();
    if (scratch_->owner()) {  // a death test's child works in its parent's folder
      std::filesystem::create_directories(folder_ / "db");
      std::filesystem::copy(source_images(), folder_ / "images");
    }
    std::filesystem::current_path(folder_);
    use_app_data_dir = false;
    // The toolkit as the program starts it (its lock, image formats, theme and wake-up), so
    // that the windows look and behave as they do for a user.
    ASSERT_TRUE(start_gui_toolkit());
    Fl::visual(FL_RGB);  // opens the display
    gui_ready = true;
  }

  void TearDown() override {
    gui_ready = false;
    Fl::unlock();  // balances SetUp, so worker threads of a later test can take the lock
    std::filesystem::current_path(previous_);
    scratch_.reset();
  }

  void remove_image(const std::string& name) { std::filesystem::remove(folder_ / "images" / name); }
  std::filesystem::path folder() const { return folder_; }

 private:
  std::filesystem::path previous_;
  std::optional<SharedScratchFolder> scratch_;
  std::filesystem::path folder_;
};

}  // namespace quorbelin::testing
