#include "ui/splash_screen.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Single_Window.H>

#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "ui/app_gui.hpp"
#include "ui/event_widget.hpp"
#include "ui/image_scaling.hpp"
#include "ui/theme.hpp"

namespace quorbelin {

namespace {

constexpr int kSplashWidth = 720;
constexpr int kSplashHeight = 344;
constexpr std::array<const char*, 3> kPosterPaths{
    "./images/startup-poster-v2.jpg",
    "./images/startup-poster2-v2.jpg",
    "./images/startup-poster3-v2.jpg",
};

using Posters = std::array<std::shared_ptr<Fl_Image>, 3>;

/// Whether the splash is up; the window's handler and the poster thread share it.
struct SplashRunning {
  std::mutex lock;
  bool value = true;
};

bool still_running(SplashRunning& running) {
  std::lock_guard guard(running.lock);
  return running.value;
}

// The poster thread: one round every ~2 s, redrawing first so that the poster set in the
// previous round becomes visible, and never touching a widget once the splash is hidden.
void rotate_splash_posters(Posters posters, std::shared_ptr<SplashRunning> running, Fl_Box* frame) {
  std::size_t index = posters.size();
  while (still_running(*running)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
    Fl::lock();
    Fl::awake();
    frame->window()->redraw();
    Fl::unlock();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    index = index + 1 < posters.size() ? index + 1 : 0;
    if (!still_running(*running)) continue;
    Fl::lock();
    frame->image(posters[index].get());
    Fl::unlock();
  }
}

bool on_splash_closed(SplashRunning& running, int event) {
  if (event == FL_HIDE || event == FL_CLOSE) {
    std::lock_guard guard(running.lock);
    running.value = false;
  }
  return false;
}

}  // namespace

std::optional<OutcomeReceiver> build_splash_window(const std::optional<GuiValue>&) {
  Fl_Group* previous = Fl_Group::current();
  auto* window = new EventWidget<Fl_Single_Window>(kSplashWidth, kSplashHeight);
  window->position((Fl::w() - kSplashWidth) / 2, (Fl::h() - kSplashHeight) / 2);
  auto* frame = new Fl_Box(0, 0, kSplashWidth, kSplashHeight);
  Posters posters;
  for (std::size_t i = 0; i < posters.size(); ++i) {
    posters[i] =
        scale_image(load_shared_image(kPosterPaths[i]), kSplashWidth, kSplashHeight, false, false);
    if (!posters[i]) {
      window->end();
      delete window;
      Fl_Group::current(previous);
      return std::nullopt;
    }
    window->keep(posters[i]);
  }
  frame->image(posters[0].get());
  static const std::string version(current_version);
  auto* version_label = new Fl_Box(40, 158, 50, 30, version.c_str());
  version_label->labelcolor(0x10101000);
  version_label->labelsize(14);
  version_label->labelfont(kPlainFont);
  fit_box_to_label(version_label);

  window->border(0);
  window->resizable(nullptr);
  window->end();
  show_in_front(window);

  auto running = std::make_shared<SplashRunning>();
  window->on_event = [running](int event) { return on_splash_closed(*running, event); };
  std::thread(rotate_splash_posters, posters, running, frame).detach();
  return immediate_outcome(Window{window});
}

std::optional<OutcomeReceiver> hide_window(const std::optional<GuiValue>& argument) {
  if (argument) {
    if (const auto* window = std::get_if<Window>(&*argument); window && window->handle)
      window->handle->hide();
  }
  return std::nullopt;
}

}  // namespace quorbelin
