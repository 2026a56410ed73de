/*
 * Draws the tray's popup menu and tooltip as override-redirect windows on the caller's display,
 * using one TrayTextStyle (an Xft font and colours) that open_text_style makes and that each popup
 * and tooltip shares. open_popup lays out the entries, places and maps the menu, grabs pointer and
 * keyboard, and returns a handle whose closer ungrabs and destroys it. While it is open the caller
 * passes it input and Expose events through popup_handle_event, whose outcome says whether the
 * menu closed and which entry's event was chosen. show_tooltip maps a one-line window next to an
 * anchor rectangle, and tooltip_handle_event redraws it on Expose.
 */
#include "platform/x11/tray_popup.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/x11/x11_display.hpp"

namespace quorbelin::platform::x11 {

// Colours are allocated in the default colormap, matching the default visual the menu and tooltip
// windows use.
struct TrayTextStyle {
  Display* display = nullptr;
  XftFont* font = nullptr;
  XftColor text{}, highlight_text{};
  unsigned long background = 0, highlight = 0, border = 0, rule = 0;
  // Needs the display still open; it frees both Xft colours and the font.
  ~TrayTextStyle() {
    Visual* visual = DefaultVisual(display, DefaultScreen(display));
    Colormap colormap = DefaultColormap(display, DefaultScreen(display));
    for (XftColor* colour : {&text, &highlight_text})
      XftColorFree(display, visual, colormap, colour);
    XftFontClose(display, font);
  }
};

namespace {

// Labels start here; the check mark is drawn in the columns left of it.
constexpr int kCheckColumn = 24;
constexpr int kRightPadding = 18;
// The separator's rule runs through its middle row, 4 pixels below its top.
constexpr int kSeparatorHeight = 9;

// Falls back to pixel 0 when the named colour cannot be allocated.
unsigned long pixel(Display* display, const char* name) {
  XColor colour, exact;
  Colormap colormap = DefaultColormap(display, DefaultScreen(display));
  return XAllocNamedColor(display, colormap, name, &colour, &exact) ? colour.pixel : 0;
}

void alloc_xft(Display* display, const char* name, XftColor* out) {
  int screen = DefaultScreen(display);
  XftColorAllocName(display, DefaultVisual(display, screen), DefaultColormap(display, screen), name,
                    out);
}

int text_width(const TrayTextStyle& style, const std::string& text) {
  XGlyphInfo extents;
  XftTextExtentsUtf8(style.display, style.font, reinterpret_cast<const FcChar8*>(text.data()),
                     static_cast<int>(text.size()), &extents);
  // xOff is the pen advance of the whole string, used as its width.
  return extents.xOff;
}

int line_height(const TrayTextStyle& style) {
  return style.font->ascent + style.font->descent + 8;
}

// A window that the window manager leaves alone, kept inside the screen.
Window make_override_window(Display* display, const TrayTextStyle& style, int x, int y, int width,
                            int height) {
  int screen = DefaultScreen(display);
  // Clamps into the screen: on a 1920-pixel screen a 200-wide window asked at x 1850 goes to 1720.
  x = std::clamp(x, 0, std::max(0, DisplayWidth(display, screen) - width));
  y = std::clamp(y, 0, std::max(0, DisplayHeight(display, screen) - height));
  XSetWindowAttributes attributes{};
  // Override-redirect keeps the window manager from placing or decorating the window.
  attributes.override_redirect = True;
  attributes.background_pixel = style.background;
  attributes.border_pixel = style.border;
  attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                          KeyPressMask | LeaveWindowMask;
  return XCreateWindow(display, RootWindow(display, screen), x, y, width, height, 1, CopyFromParent,
                       InputOutput, CopyFromParent,
                       CWOverrideRedirect | CWBackPixel | CWBorderPixel | CWEventMask, &attributes);
}

// Frees an XftDraw when a draw call ends; each draw makes a fresh one.
struct XftDrawCloser {
  void operator()(XftDraw* draw) const { XftDrawDestroy(draw); }
};
using XftDrawPtr = std::unique_ptr<XftDraw, XftDrawCloser>;

XftDrawPtr draw_on(const TrayTextStyle& style, Window window) {
  int screen = DefaultScreen(style.display);
  return XftDrawPtr(XftDrawCreate(style.display, window, DefaultVisual(style.display, screen),
                                  DefaultColormap(style.display, screen)));
}

void draw_text(XftDraw* draw, const TrayTextStyle& style, const XftColor& colour, int x, int top,
               const std::string& text) {
  // Centres the text in a line: with line height ascent + descent + 8, the baseline is top +
  // ascent + 4, leaving 4 pixels above and below.
  int baseline = top + (line_height(style) + style.font->ascent - style.font->descent) / 2;
  XftDrawStringUtf8(draw, &colour, style.font, x, baseline,
                    reinterpret_cast<const FcChar8*>(text.data()), static_cast<int>(text.size()));
}

}  // namespace

// Tries "sans-10" and then "fixed"; returns null if neither font opens.
std::shared_ptr<TrayTextStyle> open_text_style(Display* display) {
  int screen = DefaultScreen(display);
  XftFont* font = XftFontOpenName(display, screen, "sans-10");
  if (!font) font = XftFontOpenName(display, screen, "fixed");
  if (!font) return nullptr;
  auto style = std::make_shared<TrayTextStyle>();
  style->display = display;
  style->font = font;
  alloc_xft(display, "#202020", &style->text);
  alloc_xft(display, "#ffffff", &style->highlight_text);
  style->background = pixel(display, "#f6f6f6");
  style->highlight = pixel(display, "#3874d8");
  style->border = pixel(display, "#808080");
  style->rule = pixel(display, "#c8c8c8");
  return style;
}

// ---- popup menu ----

struct Popup {
  Display* display = nullptr;
  std::shared_ptr<TrayTextStyle> style;
  Window window = 0;
  GC gc = nullptr;
  int width = 0;
  std::vector<TrayMenuItem> items;
  std::vector<int> tops;  ///< the top of each entry inside the window.
  // Index of the highlighted entry, or -1; never a separator.
  int hovered = -1;
};

// Ungrabs before destroying the window so pointer and keyboard go back to other clients.
void PopupCloser::operator()(Popup* popup) const {
  XUngrabPointer(popup->display, CurrentTime);
  XUngrabKeyboard(popup->display, CurrentTime);
  XFreeGC(popup->display, popup->gc);
  XDestroyWindow(popup->display, popup->window);
  XFlush(popup->display);
  delete popup;
}

namespace {

int entry_height(const Popup& popup, std::size_t index) {
  return popup.items[index].kind == TrayMenuItem::Kind::separator ? kSeparatorHeight
                                                                  : line_height(*popup.style);
}

void draw_check(const Popup& popup, int top, bool highlighted) {
  int middle = top + line_height(*popup.style) / 2;
  // A tick through x 7, 10 and 17, left of kCheckColumn, centred on the entry's middle.
  XPoint points[] = {{7, short(middle)}, {10, short(middle + 4)}, {17, short(middle - 4)}};
  XSetForeground(popup.display, popup.gc,
                 highlighted ? WhitePixel(popup.display, DefaultScreen(popup.display))
                             : BlackPixel(popup.display, DefaultScreen(popup.display)));
  XSetLineAttributes(popup.display, popup.gc, 2, LineSolid, CapRound, JoinRound);
  XDrawLines(popup.display, popup.window, popup.gc, points, 3, CoordModeOrigin);
}

// Redraws every entry from the window's background: separators as rules, the hovered entry on the
// highlight colour, checked items with a tick.
void draw_popup(Popup& popup) {
  auto draw = draw_on(*popup.style, popup.window);
  XClearWindow(popup.display, popup.window);
  for (std::size_t i = 0; i < popup.items.size(); ++i) {
    const TrayMenuItem& item = popup.items[i];
    int top = popup.tops[i];
    if (item.kind == TrayMenuItem::Kind::separator) {
      XSetForeground(popup.display, popup.gc, popup.style->rule);
      XSetLineAttributes(popup.display, popup.gc, 1, LineSolid, CapButt, JoinMiter);
      // The rule stops 4 pixels short of each side.
      XDrawLine(popup.display, popup.window, popup.gc, 4, top + kSeparatorHeight / 2,
                popup.width - 5, top + kSeparatorHeight / 2);
      continue;
    }
    bool highlighted = int(i) == popup.hovered;
    if (highlighted) {
      XSetForeground(popup.display, popup.gc, popup.style->highlight);
      XFillRectangle(popup.display, popup.window, popup.gc, 2, top, popup.width - 4,
                     line_height(*popup.style));
    }
    if (item.kind == TrayMenuItem::Kind::checkable && item.checked)
      draw_check(popup, top, highlighted);
    draw_text(draw.get(), *popup.style,
              highlighted ? popup.style->highlight_text : popup.style->text, kCheckColumn, top,
              item.label);
  }
  XFlush(popup.display);
}

// Returns the entry at y inside the popup, or -1 for a separator or for y outside all entries.
int entry_at(const Popup& popup, int y) {
  for (std::size_t i = 0; i < popup.items.size(); ++i)
    if (y >= popup.tops[i] && y < popup.tops[i] + entry_height(popup, i))
      return popup.items[i].kind == TrayMenuItem::Kind::separator ? -1 : int(i);
  return -1;
}

// The next selectable entry from `from` in direction `step`, wrapping around.
int step_entry(const Popup& popup, int from, int step) {
  int count = int(popup.items.size());
  for (int n = 1; n <= count; ++n) {
    int index = ((from + step * n) % count + count) % count;
    if (popup.items[index].kind != TrayMenuItem::Kind::separator) return index;
  }
  return -1;
}

// The pointer position inside the popup, from an event reported in root coordinates.
bool inside(const Popup& popup, int root_x, int root_y, int& y) {
  Window child;
  int x = 0;
  XTranslateCoordinates(popup.display, DefaultRootWindow(popup.display), popup.window, root_x,
                        root_y, &x, &y, &child);
  // tops.back() is valid because open_popup refuses an empty menu; y is set even when the point is
  // outside.
  return x >= 0 && x < popup.width && y >= 0 &&
         y < popup.tops.back() + entry_height(popup, popup.items.size() - 1);
}

// Tries up to 50 times, 10 ms apart, because the grab can fail while the pointer is still grabbed
// elsewhere just after the click.
bool grab(Display* display, Window window) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    unsigned mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
    if (XGrabPointer(display, window, True, mask, GrabModeAsync, GrabModeAsync, None, None,
                     CurrentTime) == GrabSuccess) {
      XGrabKeyboard(display, window, True, GrabModeAsync, GrabModeAsync, CurrentTime);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

PopupOutcome handle_key(Popup& popup, const XKeyEvent& key_event) {
  // XLookupKeysym takes a non-const event, hence the copy.
  XKeyEvent copy = key_event;
  KeySym key = XLookupKeysym(&copy, 0);
  if (key == XK_Escape) return {true, std::nullopt};
  if (key == XK_Return || key == XK_KP_Enter) {
    // Enter with nothing hovered leaves the menu open.
    if (popup.hovered < 0) return {};
    return {true, popup.items[popup.hovered].event};
  }
  if (key == XK_Up || key == XK_Down) {
    // With nothing hovered, Down starts from -1 and lands on the first selectable entry.
    popup.hovered = step_entry(popup, popup.hovered < 0 && key == XK_Down ? -1 : popup.hovered,
                               key == XK_Up ? -1 : 1);
    draw_popup(popup);
  }
  return {};
}

}  // namespace

// Stacks entries from y 2 and sizes the width to the widest label, at least 60, plus the check
// column and padding. Returns null for no entries or a failed grab, and the closer then removes
// the window.
PopupPtr open_popup(Display* display, std::shared_ptr<TrayTextStyle> style, int root_x, int root_y,
                    std::vector<TrayMenuItem> items) {
  if (items.empty()) return nullptr;
  PopupPtr popup(new Popup{display, std::move(style), 0, nullptr, 0, std::move(items), {}, -1});
  int height = 2;
  int widest = 60;
  for (std::size_t i = 0; i < popup->items.size(); ++i) {
    popup->tops.push_back(height);
    height += entry_height(*popup, i);
    widest = std::max(widest, text_width(*popup->style, popup->items[i].label));
  }
  popup->width = kCheckColumn + widest + kRightPadding;
  // Opens towards the room that is left, like any menu, so the pointer stays outside it.
  int screen = DefaultScreen(display);
  // Flips to the side with room: on a 1920-pixel screen a 150-wide menu at x 1850 opens at 1700,
  // ending at the pointer.
  int x = root_x + popup->width > DisplayWidth(display, screen) ? root_x - popup->width : root_x;
  int y = root_y + height + 2 > DisplayHeight(display, screen) ? root_y - height - 2 : root_y;
  popup->window = make_override_window(display, *popup->style, x, y, popup->width, height + 2);
  popup->gc = XCreateGC(display, popup->window, 0, nullptr);
  XStoreName(display, popup->window, "Quorbelin menu");
  XMapRaised(display, popup->window);
  // The window must be viewable before the grab, so the map request is waited for.
  XSync(display, False);
  if (!grab(display, popup->window)) return nullptr;
  draw_popup(*popup);
  return popup;
}

// A press outside closes with no choice; a release on an entry closes and chooses it; a release
// elsewhere changes nothing.
PopupOutcome popup_handle_event(Popup& popup, const XEvent& event) {
  switch (event.type) {
    case Expose:
      if (event.xexpose.window == popup.window && event.xexpose.count == 0) draw_popup(popup);
      return {};
    case MotionNotify: {
      int y = 0;
      int hovered =
          inside(popup, event.xmotion.x_root, event.xmotion.y_root, y) ? entry_at(popup, y) : -1;
      if (hovered != popup.hovered) popup.hovered = hovered, draw_popup(popup);
      return {};
    }
    case ButtonPress: {
      int y = 0;
      if (!inside(popup, event.xbutton.x_root, event.xbutton.y_root, y))
        return {true, std::nullopt};
      return {};
    }
    case ButtonRelease: {
      int y = 0;
      if (!inside(popup, event.xbutton.x_root, event.xbutton.y_root, y)) return {};
      int index = entry_at(popup, y);
      if (index < 0) return {};
      return {true, popup.items[index].event};
    }
    case KeyPress:
      return handle_key(popup, event.xkey);
    default:
      return {};
  }
}

// ---- tooltip ----

struct Tooltip {
  Display* display = nullptr;
  std::shared_ptr<TrayTextStyle> style;
  Window window = 0;
  std::string text;
};

// The tooltip has no grab, so destroying its window is enough.
void TooltipCloser::operator()(Tooltip* tooltip) const {
  XDestroyWindow(tooltip->display, tooltip->window);
  XFlush(tooltip->display);
  delete tooltip;
}

namespace {

void draw_tooltip(Tooltip& tooltip) {
  auto draw = draw_on(*tooltip.style, tooltip.window);
  XClearWindow(tooltip.display, tooltip.window);
  // Drawn at x 6; show_tooltip adds 12 to the text width, which leaves 6 pixels on each side.
  draw_text(draw.get(), *tooltip.style, tooltip.style->text, 6, 0, tooltip.text);
  XFlush(tooltip.display);
}

}  // namespace

// Centres the tooltip under the anchor 4 pixels below it, or above it when it would cross the
// bottom edge. An anchor 22 wide at x 100 with text 88 wide gives width 100 at x 61.
TooltipPtr show_tooltip(Display* display, std::shared_ptr<TrayTextStyle> style,
                        TooltipAnchor anchor, const std::string& text) {
  int width = text_width(*style, text) + 12;
  int height = line_height(*style);
  int screen = DefaultScreen(display);
  int below = anchor.y + anchor.height + 4;
  int y = below + height > DisplayHeight(display, screen) ? anchor.y - height - 4 : below;
  TooltipPtr tooltip(new Tooltip{display, style, 0, text});
  tooltip->window = make_override_window(display, *style, anchor.x + (anchor.width - width) / 2, y,
                                         width, height);
  XStoreName(display, tooltip->window, "Quorbelin tooltip");
  XMapRaised(display, tooltip->window);
  XSync(display, False);
  // Drawn at once, as its first Expose arrives only later through tooltip_handle_event.
  draw_tooltip(*tooltip);  // at once, so it never shows as an empty box
  return tooltip;
}

void tooltip_handle_event(Tooltip& tooltip, const XEvent& event) {
  if (event.type == Expose && event.xexpose.window == tooltip.window && event.xexpose.count == 0)
    draw_tooltip(tooltip);
}

}  // namespace quorbelin::platform::x11
