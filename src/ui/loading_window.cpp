/*
 * Builds the borderless loading window on the GUI thread, with a gradient, an animated GIF spinner
 * and the logo, each picture kept by the window. If the GIF or the logo fails to load, the
 * half-built window is deleted and the task gives no outcome. Otherwise its Window is the
 * immediate outcome. install_loading_window registers the build and close steps with
 * set_loading_window. Closing hides the window on the GUI thread, and the hide handler then drops
 * the pictures and the animation.
 */
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Single_Window.H>

#include <memory>

#include "net/server_api.hpp"
#include "ui/anim_gif_image.hpp"
#include "ui/app_gui.hpp"
#include "ui/event_widget.hpp"
#include "ui/image_scaling.hpp"
#include "ui/splash_screen.hpp"

namespace quorbelin {

namespace {

constexpr int kLoadingWidth = 600;
constexpr int kLoadingHeight = 350;

using LoadingWindow = EventWidget<Fl_Single_Window>;

// A loading window is never shown again once hidden, so its pictures and animation timer
// go at the hide; the small window shell stays, as the handle the caller holds refers to it.
bool on_loading_hidden(LoadingWindow& window, Fl_Box* background, Fl_Box* canvas, Fl_Box* logo,
                       int event) {
  if (event != FL_HIDE) return false;
  background->image(nullptr);
  canvas->image(nullptr);
  logo->image(nullptr);
  window.kept.clear();
  // Returns false so the toolkit's own result for the hide stands.
  return false;
}

// The window's constructor made it the current group. Ending and deleting it, then restoring the
// group saved at the start, leaves the toolkit as it was before the build.
void discard(LoadingWindow* window, Fl_Group* previous) {
  window->end();
  delete window;
  Fl_Group::current(previous);
}

}  // namespace

std::optional<OutcomeReceiver> build_loading_window(const std::optional<GuiValue>&) {
  // Saved for discard, which restores it when the build fails.
  Fl_Group* previous = Fl_Group::current();
  const int w = kLoadingWidth, h = kLoadingHeight;
  auto* window = new LoadingWindow(w, h);
  window->position((Fl::w() - w) / 2, (Fl::h() - h) / 2);
  auto* background = new Fl_Box(0, 0, w, h);
  background->image(window->keep(std::shared_ptr<Fl_RGB_Image>(gradient_image(w, h))));
  window->color(0xFFFFFF00);
  window->border(0);
  window->resizable(nullptr);

  // On 600 x 350 the spinner box is 80 x 80 at (225, 100), and the logo is 32 x 32 at (284, 159).
  auto* canvas = new Fl_Box(w / 2 - 75, h / 2 - 75, 80, 80);
  std::shared_ptr<AnimatedGif> animation = load_animated_gif("./images/loading-3.gif", canvas);
  if (!animation) {
    discard(window, previous);
    return std::nullopt;
  }
  window->keep(animation);
  auto* logo = new Fl_Box(w / 2 - 16, h / 2 - 16, 32, 32);
  // Fitted proportionally into 32 x 32, enlarged when the file is smaller.
  auto logo_image = scale_image(load_shared_image("./images/logo.png"), 32, 32, true, true);
  if (!logo_image) {
    discard(window, previous);
    return std::nullopt;
  }
  logo->image(window->keep(logo_image));

  window->on_event = [window, background, canvas, logo](int event) {
    return on_loading_hidden(*window, background, canvas, logo, event);
  };
  window->end();
  show_in_front(window);
  // Starts only after the window is shown.
  start_animation(*animation);
  return immediate_outcome(Window{window});
}

// Ignores anything that is not a Window, such as the empty outcome of a failed build.
void close_loading_window(std::optional<GuiValue> value) {
  if (!value || !std::holds_alternative<Window>(*value)) return;
  (void)run_on_gui_thread(hide_window, std::move(value));
}

void install_loading_window() {
  set_loading_window(
      {[] { return run_on_gui_thread(build_loading_window, std::nullopt); }, close_loading_window});
}

}  // namespace quorbelin
