#include "ui/theme.hpp"

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Tooltip.H>
#include <FL/fl_draw.H>

namespace quorbelin {

namespace {

// Boxes are flat with a soft one-pixel outline whose corner pixels are left out, which reads as
// slightly rounded; raised boxes get a lighter upper half, sunken ones a darker fill.
Fl_Color shown(Fl_Color color) {
  return Fl::draw_box_active() ? color : fl_inactive(color);
}

void outline(int x, int y, int w, int h, Fl_Color color) {
  if (w < 2 || h < 2) return;
  fl_color(shown(color));
  fl_xyline(x + 1, y, x + w - 2);
  fl_xyline(x + 1, y + h - 1, x + w - 2);
  fl_yxline(x, y + 1, y + h - 2);
  fl_yxline(x + w - 1, y + 1, y + h - 2);
}

Fl_Color edge(Fl_Color color) {
  return fl_color_average(color, FL_BLACK, 0.65f);
}
Fl_Color soft_edge(Fl_Color color) {
  return fl_color_average(color, FL_BLACK, 0.82f);
}

void raised_fill(int x, int y, int w, int h, Fl_Color color) {
  int upper = h / 2;
  fl_color(shown(fl_color_average(color, FL_WHITE, 0.55f)));
  fl_rectf(x + 1, y + 1, w - 2, upper - 1);
  fl_color(shown(color));
  fl_rectf(x + 1, y + upper, w - 2, h - upper - 1);
}

void sunken_fill(int x, int y, int w, int h, Fl_Color color) {
  fl_color(shown(fl_color_average(color, FL_BLACK, 0.93f)));
  fl_rectf(x + 1, y + 1, w - 2, h - 2);
}

void up_box(int x, int y, int w, int h, Fl_Color c) {
  raised_fill(x, y, w, h, c);
  outline(x, y, w, h, edge(c));
}
void down_box(int x, int y, int w, int h, Fl_Color c) {
  sunken_fill(x, y, w, h, c);
  outline(x, y, w, h, edge(c));
}
void thin_up_box(int x, int y, int w, int h, Fl_Color c) {
  raised_fill(x, y, w, h, c);
  outline(x, y, w, h, soft_edge(c));
}
void thin_down_box(int x, int y, int w, int h, Fl_Color c) {
  sunken_fill(x, y, w, h, c);
  outline(x, y, w, h, soft_edge(c));
}
void up_frame(int x, int y, int w, int h, Fl_Color c) {
  outline(x, y, w, h, edge(c));
}
void thin_frame(int x, int y, int w, int h, Fl_Color c) {
  outline(x, y, w, h, soft_edge(c));
}

void set_colours() {
  Fl::background(217, 228, 241);
  Fl::background2(255, 255, 255);
  Fl::foreground(30, 57, 91);
  Fl::set_color(8, 53, 73, 106);
  Fl::set_color(FL_SELECTION_COLOR, 51, 51, 51);
  Fl::set_color(16, 234, 241, 250);
}

void set_boxes() {
  Fl::set_boxtype(FL_UP_BOX, up_box, 1, 1, 2, 2);
  Fl::set_boxtype(FL_DOWN_BOX, down_box, 1, 1, 2, 2);
  Fl::set_boxtype(FL_THIN_UP_BOX, thin_up_box, 1, 1, 2, 2);
  Fl::set_boxtype(FL_THIN_DOWN_BOX, thin_down_box, 1, 1, 2, 2);
  Fl::set_boxtype(FL_UP_FRAME, up_frame, 1, 1, 2, 2);
  Fl::set_boxtype(FL_DOWN_FRAME, up_frame, 1, 1, 2, 2);
  Fl::set_boxtype(FL_THIN_UP_FRAME, thin_frame, 1, 1, 2, 2);
  Fl::set_boxtype(FL_THIN_DOWN_FRAME, thin_frame, 1, 1, 2, 2);
}

void set_tooltips() {
  Fl_Tooltip::color(16);
  Fl_Tooltip::textcolor(FL_FOREGROUND_COLOR);
  Fl_Tooltip::font(FL_HELVETICA);
  Fl_Tooltip::size(12);
  // The margins are fixed in this toolkit build (its older ABI).
}

}  // namespace

void apply_light_blue_theme() {
  // The scheme goes first: changing it reinstalls its own box drawings over ours.
  Fl::scheme("gtk+");
  set_boxes();
  set_colours();
  set_tooltips();
  Fl::visible_focus(0);
}

}  // namespace quorbelin
