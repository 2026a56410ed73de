#pragma once
// Pictures of what the windows draw, taken off screen with the toolkit's own drawing, and the
// measures the tests read from them: where the ink of a text lies, and how a rendered text
// compares with a reference rendering of it in a known font.
// (Include after gui_harness.hpp: the toolkit's X11 macros would break gtest.)

#include <FL/Fl.H>
#include <FL/Fl_Device.H>
#include <FL/Fl_Image_Surface.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Widget.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorbelin::testing {

/// An RGB picture, row by row from the top-left corner.
struct Picture {
  int w = 0, h = 0;
  std::vector<unsigned char> rgb;

  const unsigned char* at(int x, int y) const {
    return rgb.data() + (static_cast<std::size_t>(y) * w + x) * 3;
  }
};

/// What the drawing function draws on a w x h surface.
inline Picture take_picture(int w, int h, const std::function<void(Fl_Image_Surface&)>& draw) {
  Picture picture{w, h, std::vector<unsigned char>(static_cast<std::size_t>(w) * h * 3)};
  {
    Fl_Image_Surface surface(w, h);
    surface.set_current();
    draw(surface);
    std::unique_ptr<Fl_RGB_Image> image(surface.image());
    Fl_Display_Device::display_device()->set_current();
    const int depth = image->d();
    const int line = image->ld() ? image->ld() : image->w() * depth;
    const auto* data = reinterpret_cast<const unsigned char*>(image->data()[0]);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c)
          picture.rgb[(static_cast<std::size_t>(y) * w + x) * 3 + c] =
              data[y * line + x * depth + (depth >= 3 ? c : 0)];
  }
  return picture;
}

/// A widget (or a whole window) as it draws itself now.
inline Picture picture_of(Fl_Widget* widget) {
  return take_picture(widget->w(), widget->h(),
                      [widget](Fl_Image_Surface& surface) { surface.draw(widget); });
}

/// One line of text drawn in the font, size and colour on the background colour.
inline Picture picture_of_text(const std::string& text, Fl_Font font, int size, Fl_Color ink,
                               Fl_Color background) {
  fl_font(font, size);
  const int w = static_cast<int>(fl_width(text.c_str())) + 2 * size, h = 3 * size;
  return take_picture(w, h, [&](Fl_Image_Surface&) {
    fl_color(background);
    fl_rectf(0, 0, w, h);
    fl_color(ink);
    fl_font(font, size);
    fl_draw(text.c_str(), size, 2 * size);
  });
}

/// Which pixels of a picture hold ink, and where it lies.
struct InkMask {
  int w = 0, h = 0;
  std::vector<bool> ink;
  int left = 0, top = 0, right = -1, bottom = -1;  ///< the ink's bounding box (inclusive)

  bool empty() const { return right < left; }
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
  bool at(int x, int y) const { return ink[static_cast<std::size_t>(y) * w + x]; }
  int count() const { return static_cast<int>(std::count(ink.begin(), ink.end(), true)); }
};

/// The pixels for which the test holds (given a pixel's red, green and blue).
inline InkMask ink_where(const Picture& picture,
                         const std::function<bool(const unsigned char* rgb)>& is_ink) {
  InkMask mask{picture.w, picture.h, std::vector<bool>(picture.rgb.size() / 3),
               picture.w, picture.h, -1,
               -1};
  for (int y = 0; y < picture.h; ++y) {
    for (int x = 0; x < picture.w; ++x) {
      if (!is_ink(picture.at(x, y))) continue;
      mask.ink[static_cast<std::size_t>(y) * picture.w + x] = true;
      mask.left = std::min(mask.left, x), mask.right = std::max(mask.right, x);
      mask.top = std::min(mask.top, y), mask.bottom = std::max(mask.bottom, y);
    }
  }
  return mask;
}

/// The pixels nearer to the ink colour than to the background colour.
inline InkMask ink_of(const Picture& picture, Fl_Color ink, Fl_Color background) {
  unsigned char fg[3], bg[3];
  Fl::get_color(ink, fg[0], fg[1], fg[2]);
  Fl::get_color(background, bg[0], bg[1], bg[2]);
  return ink_where(picture, [&](const unsigned char* p) {
    int to_ink = 0, to_background = 0;
    for (int c = 0; c < 3; ++c) {
      to_ink += std::abs(p[c] - fg[c]);
      to_background += std::abs(p[c] - bg[c]);
    }
    return to_ink < to_background;
  });
}

/// How far two renderings of a text differ in shape: the share of ink pixels (of both) that
/// the other lacks, with their bounding boxes laid on each other. 0 is the same shape.
inline double shape_difference(const InkMask& a, const InkMask& b) {
  if (a.empty() || b.empty()) return 1.0;
  const int w = std::max(a.width(), b.width()), h = std::max(a.height(), b.height());
  int differing = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const bool in_a = x < a.width() && y < a.height() && a.at(a.left + x, a.top + y);
      const bool in_b = x < b.width() && y < b.height() && b.at(b.left + x, b.top + y);
      differing += in_a != in_b;
    }
  }
  return static_cast<double>(differing) / (a.count() + b.count());
}

}  // namespace quorbelin::testing
