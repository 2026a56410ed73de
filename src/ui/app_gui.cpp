#include "ui/app_gui.hpp"

#include <FL/Fl.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#undef Status  // Xlib's macro would hide the program's own Status type

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "platform/desktop.hpp"
#include "ui/image_scaling.hpp"

namespace quorbelin {

namespace {

constexpr std::array<double, 3> kGradientStart{234, 254, 255};
constexpr std::array<double, 3> kGradientEnd{255, 251, 241};

// WM_CLASS "quorbelin", "Quorbelin": taskbars and window switchers group and name the
// program's windows by it.
constexpr const char* kWindowClass = "quorbelin";

// A window without an icon of its own shows the program's logo. Until the picture has loaded
// once, each showing tries again.
void use_logo_as_default_icon() {
  static bool installed = false;
  if (installed) return;
  auto logo = load_png("./images/logo.png");
  if (auto* rgb = dynamic_cast<Fl_RGB_Image*>(logo.get())) {
    Fl_Window::default_icon(rgb);  // the toolkit keeps a copy
    installed = true;
  }
}

}  // namespace

void bring_to_front(Fl_Window* window) {
  if (window == nullptr || !window->shown()) return;
  platform::bring_window_to_front(static_cast<std::uint64_t>(fl_xid(window)));
}

void show_in_front(Fl_Window* window) {
  window->xclass(kWindowClass);
  use_logo_as_default_icon();
  window->show();
  window->visible_focus(1);
  window->take_focus();
  bring_to_front(window);
}

std::unique_ptr<Fl_RGB_Image> gradient_image(int w, int h) {
  const std::size_t size = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3;
  auto* pixels = new uchar[size];
  const double fw = w, fh = h;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const double t = (x / fw + y / fh) * 0.5;
      uchar* pixel = pixels + (static_cast<std::size_t>(y) * w + x) * 3;
      for (int c = 0; c < 3; ++c) {
        const double v = kGradientEnd[c] * t + kGradientStart[c] * (1 - t);
        // Truncation, not rounding, gives the exact bytes the windows are known to show.
        pixel[c] = static_cast<uchar>(std::clamp(v, 0.0, 255.0));
      }
    }
  }
  auto image = std::make_unique<Fl_RGB_Image>(pixels, w, h, 3);
  image->alloc_array = 1;
  return image;
}

void fit_box_to_label(Fl_Widget* widget) {
  int text_w = 0, text_h = 0;
  widget->measure_label(text_w, text_h);
  // Grown by an even number of pixels, the centred text does not move by rounding.
  auto grow = [](int size, int text) { return std::max(0, text - size + 1) / 2 * 2; };
  const int dw = grow(widget->w(), text_w), dh = grow(widget->h(), text_h);
  widget->resize(widget->x() - dw / 2, widget->y() - dh / 2, widget->w() + dw, widget->h() + dh);
}

void run_after(double seconds, std::function<void()> action) {
  auto* pending = new std::function<void()>(std::move(action));
  Fl::add_timeout(
      seconds,
      [](void* data) {
        std::unique_ptr<std::function<void()>> run(static_cast<std::function<void()>*>(data));
        (*run)();
      },
      pending);
}

}  // namespace quorbelin
