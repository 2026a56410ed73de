// The tray icon by the freedesktop System Tray protocol. The tray thread owns an X
// connection of its own: it finds the window that owns the selection _NET_SYSTEM_TRAY_S<n>,
// asks it with SYSTEM_TRAY_REQUEST_DOCK to embed our small window (XEmbed), and paints the
// icon's pixels into that window with XRender so their alpha blends with the tray. When a
// tray manager goes away our window goes with it; when a new one announces itself with a
// MANAGER message on the root window, a fresh window docks there. Other threads change the
// icon, tooltip and check marks only through the shared record below and a wake-up pipe:
// every X call stays on the tray thread.

#include "platform/tray.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include "platform/x11/tray_popup.hpp"
#include "platform/x11/x11_display.hpp"

namespace quorbelin::platform {
namespace {

using Clock = std::chrono::steady_clock;
// EnterNotify sets tooltip_due to now plus this delay, and poll_timeout wakes the loop just after
// it so the tooltip shows on time.
constexpr auto kTooltipDelay = std::chrono::milliseconds(600);
// In server milliseconds: a second Button1 press no later than this after the first, and within 4
// pixels of it, counts as a double click.
constexpr Time kDoubleClickMs = 400;
// Goes in data.l[1] of the _NET_SYSTEM_TRAY_OPCODE message, with the window to embed in data.l[2].
constexpr long kRequestDock = 0;

// Owns one descriptor and closes it on destruction; -1 means none. It is move-only, so each
// descriptor is closed once.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int value) : fd(value) {}
  Fd(Fd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
  // Swapping instead of closing hands the old descriptor to `other`, whose destructor closes it;
  // assigning Fd(n) to an empty Fd leaves -1 in the temporary.
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd, other.fd);
    return *this;
  }
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

// X errors on the tray's connection (a manager that vanished under a request) are expected
// and harmless; errors of other connections go to whoever handled them before.
std::atomic<Display*> tray_display{nullptr};
// Only set when the installed handler is not on_x_error itself, so a second connect never makes
// the handler call itself.
XErrorHandler previous_handler = nullptr;

// Returning 0 lets Xlib carry on; its default handler would end the process.
int on_x_error(Display* display, XErrorEvent* error) {
  if (display == tray_display.load()) return 0;
  return previous_handler ? previous_handler(display, error) : 0;
}

// Filled once by connect_to_tray, in this order: the per-screen selection, the opcode message
// type, MANAGER, _XEMBED_INFO and _NET_SYSTEM_TRAY_VISUAL.
struct Atoms {
  Atom selection, opcode, manager, xembed_info, visual;
};

}  // namespace

// What the tray thread alone touches.
struct TrayWindow {
  // The tray thread's own connection; every X resource below is made on it.
  x11::DisplayPtr display;
  Atoms atoms{};
  // manager is 0 while no tray manager is known; window is 0 while no docked window exists.
  Window root = 0, manager = 0, window = 0;
  // Made only for a 32-bit visual, which needs a colormap of its own.
  Colormap colormap = 0;
  Visual* visual = nullptr;
  // Set to 22 by make_window, then kept to the size reported by ConfigureNotify.
  int depth = 0, width = 0, height = 0;
  std::shared_ptr<x11::TrayTextStyle> style;
  x11::PopupPtr popup;
  x11::TooltipPtr tooltip;
  // Set on EnterNotify; cleared on LeaveNotify, on any press and when the tooltip shows.
  std::optional<Clock::time_point> tooltip_due;
  // Server time of the Button1 press that may start a double click; 0 means none is pending.
  Time last_press = 0;
  int last_x = 0, last_y = 0;
  unsigned swallow_release = 0;  ///< the button whose press closed the menu.
  // Non-blocking read end of the wake-up pipe, polled beside the X connection.
  Fd wake_read;
  // Reports clicks, double clicks and chosen menu entries by their event numbers; always called on
  // the tray thread.
  std::function<void(std::uint32_t)> send_event;
  std::uint32_t click_event = 0, double_click_event = 0;

  // Popup, tooltip and style are released first because their destructors still use the
  // connection, which, declared first, is destroyed last.
  ~TrayWindow() {
    popup.reset();
    tooltip.reset();
    style.reset();
    if (window) XDestroyWindow(display.get(), window);
    if (colormap) XFreeColormap(display.get(), colormap);
    // From here on, X errors for any connection go to the previous handler.
    tray_display.store(nullptr);
  }
};

// Shared by the tray thread and other threads: setters change the fields under the lock, set
// repaint and call wake(), and the tray thread picks the change up in apply_changes.
struct TrayIcon {
  std::mutex lock;  // guards the fields up to `tray`
  std::vector<TrayMenuItem> menu;
  IconImage image;
  std::string tooltip;
  // Taken and cleared under the lock by apply_changes; it covers both image and tooltip changes.
  bool repaint = false;
  Fd wake_write;
  std::unique_ptr<TrayWindow> tray;  ///< used by the tray thread only.
};

namespace {

// Set by create_tray_icon, so run_window_event_loop drives the tray only on the thread that
// created it.
thread_local std::shared_ptr<TrayIcon> this_thread_tray;

// A failed write is ignored: when a non-blocking pipe is full it already holds bytes that make
// poll report it readable.
void wake(TrayIcon& icon) {
  char byte = 1;
  [[maybe_unused]] auto written = write(icon.wake_write.fd, &byte, 1);
}

// ---- finding the tray manager ----

// The manager, watched for its end. Asked again once watched, rather than with the server
// grabbed around the two steps (which would hold every client while waiting for a reply):
// a manager that went in between shows as a changed owner, and the error of watching a
// window that is gone is ignored on this connection.
Window selection_owner(TrayWindow& tray) {
  Display* display = tray.display.get();
  for (;;) {
    Window owner = XGetSelectionOwner(display, tray.atoms.selection);
    // No owner means no tray manager now; callers keep waiting or stay undocked.
    if (!owner) return None;
    XSelectInput(display, owner, StructureNotifyMask);
    if (XGetSelectionOwner(display, tray.atoms.selection) == owner) return owner;
  }
}

// Discards queued events and asks for the owner until there is one or the deadline passes, stored
// in tray.manager; each poll waits at most 100 ms, so a manager showing up is noticed within that
// even without an event. For 2500 ms left, poll waits 100 ms.
bool wait_for_manager(TrayWindow& tray, Clock::time_point deadline) {
  for (;;) {
    while (XPending(tray.display.get())) {
      XEvent event;
      XNextEvent(tray.display.get(), &event);
    }
    if ((tray.manager = selection_owner(tray))) return true;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd connection{ConnectionNumber(tray.display.get()), POLLIN, 0};
    poll(&connection, 1, static_cast<int>(std::min<long>(left.count(), 100)));
  }
}

// The manager's preferred visual when it offers one with alpha; else the default visual.
void choose_visual(TrayWindow& tray) {
  Display* display = tray.display.get();
  // The defaults are set first so every early return leaves a usable visual.
  tray.visual = DefaultVisual(display, DefaultScreen(display));
  tray.depth = DefaultDepth(display, DefaultScreen(display));
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, tray.manager, tray.atoms.visual, 0, 1, False, XA_VISUALID, &type,
                         &format, &count, &after, &data) != Success ||
      !data)
    return;
  XVisualInfo wanted{};
  // Xlib hands format-32 properties back as longs, so one item is read as an unsigned long; any
  // other count asks for visual id 0.
  wanted.visualid = count == 1 ? static_cast<VisualID>(*reinterpret_cast<unsigned long*>(data)) : 0;
  XFree(data);
  int matches = 0;
  XVisualInfo* found = XGetVisualInfo(display, VisualIDMask, &wanted, &matches);
  // Only a depth-32 visual is taken, since only that carries alpha for blending with the tray.
  if (found && matches > 0 && found->depth == 32) tray.visual = found->visual, tray.depth = 32;
  if (found) XFree(found);
}

// ---- the docked window ----

void set_embed_info(TrayWindow& tray) {
  long info[2] = {0, 1};  // XEmbed version 0, mapped
  XChangeProperty(tray.display.get(), tray.window, tray.atoms.xembed_info, tray.atoms.xembed_info,
                  32, PropModeReplace, reinterpret_cast<unsigned char*>(info), 2);
  XClassHint hint{const_cast<char*>("quorbelin"), const_cast<char*>("Quorbelin")};
  XSetClassHint(tray.display.get(), tray.window, &hint);
  XStoreName(tray.display.get(), tray.window, "Quorbelin");
}

// Destroys any earlier window and colormap and picks the visual again, so docking with a new
// manager starts from a fresh window.
void make_window(TrayWindow& tray) {
  Display* display = tray.display.get();
  if (tray.window) XDestroyWindow(display, tray.window);
  if (tray.colormap) XFreeColormap(display, tray.colormap);
  tray.colormap = 0;
  choose_visual(tray);
  XSetWindowAttributes attributes{};
  unsigned long mask = CWEventMask;
  attributes.event_mask = ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask |
                          EnterWindowMask | LeaveWindowMask;
  // A visual that differs from the root's needs its own colormap and an explicit border pixel, or
  // XCreateWindow fails with BadMatch; background pixel 0 is fully transparent ARGB.
  if (tray.depth == 32) {
    tray.colormap = XCreateColormap(display, tray.root, tray.visual, AllocNone);
    attributes.colormap = tray.colormap;
    attributes.background_pixel = 0;
    attributes.border_pixel = 0;
    mask |= CWColormap | CWBackPixel | CWBorderPixel;
  } else {
    // With the default visual the window shows its parent's background, so after embedding the
    // tray shows through.
    attributes.background_pixmap = ParentRelative;
    mask |= CWBackPixmap;
  }
  // A starting size only; the manager's ConfigureNotify brings the real one.
  tray.width = tray.height = 22;
  // Made on the root and not mapped here; the manager reparents it on the dock request, and the
  // mapped flag in _XEMBED_INFO asks the embedder to map it.
  tray.window = XCreateWindow(display, tray.root, 0, 0, tray.width, tray.height, 0, tray.depth,
                              InputOutput, tray.visual, mask, &attributes);
  set_embed_info(tray);
}

// Makes a fresh window and sends the dock request to the manager: data.l[0] a timestamp, l[1] the
// opcode, l[2] our window. The flush puts it on the wire before the loop sleeps in poll.
void dock(TrayWindow& tray) {
  make_window(tray);
  XEvent message{};
  message.xclient.type = ClientMessage;
  message.xclient.window = tray.manager;
  message.xclient.message_type = tray.atoms.opcode;
  message.xclient.format = 32;
  message.xclient.data.l[0] = CurrentTime;
  message.xclient.data.l[1] = kRequestDock;
  message.xclient.data.l[2] = static_cast<long>(tray.window);
  XSendEvent(tray.display.get(), tray.manager, False, NoEventMask, &message);
  XFlush(tray.display.get());
}

// ---- painting ----

// Box-filters straight RGBA pixels to a square of `side` premultiplied ARGB32 pixels.
std::vector<std::uint32_t> scale_premultiplied(const IconImage& image, int side) {
  std::vector<std::uint32_t> out(std::size_t(side) * side);
  double step_x = double(image.width) / side, step_y = double(image.height) / side;
  for (int ty = 0; ty < side; ++ty) {
    double y0 = ty * step_y, y1 = y0 + step_y;
    for (int tx = 0; tx < side; ++tx) {
      double x0 = tx * step_x, x1 = x0 + step_x, sum[4] = {0, 0, 0, 0}, total = 0;
      for (int sy = int(y0); sy < std::min(image.height, int(std::ceil(y1))); ++sy) {
        double wy = std::min(y1, sy + 1.0) - std::max(y0, double(sy));
        for (int sx = int(x0); sx < std::min(image.width, int(std::ceil(x1))); ++sx) {
          double w = wy * (std::min(x1, sx + 1.0) - std::max(x0, double(sx)));
          const std::uint8_t* p = &image.rgba[(std::size_t(sy) * image.width + sx) * 4];
          // Colour is weighted by alpha as well as coverage, which makes the sums premultiplied;
          // alpha is summed on a 0..255 scale.
          double alpha = p[3] / 255.0 * w;
          for (int c = 0; c < 3; ++c) sum[c] += p[c] * alpha;
          sum[3] += alpha * 255, total += w;
        }
      }
      // Dividing by the covered area gives the average. One opaque red pixel and one transparent
      // one give red 255/2, rounded to 128, and alpha 128: half-transparent red, premultiplied.
      auto channel = [&](int c) { return std::uint32_t(std::lround(total ? sum[c] / total : 0)); };
      out[std::size_t(ty) * side + tx] =
          channel(3) << 24 | channel(0) << 16 | channel(1) << 8 | channel(2);
    }
  }
  return out;
}

// Scales the image to the largest square in the window, uploads it to a 32-bit pixmap and
// composites it Over the cleared window, centred. A 24x22 window gets side 22 at x offset 1.
void paint(TrayWindow& tray, const IconImage& image) {
  if (!tray.window || image.width <= 0 || image.height <= 0) return;
  Display* display = tray.display.get();
  int side = std::max(1, std::min(tray.width, tray.height));
  std::vector<std::uint32_t> pixels = scale_premultiplied(image, side);
  Pixmap pixmap = XCreatePixmap(display, tray.window, side, side, 32);
  GC gc = XCreateGC(display, pixmap, 0, nullptr);
  XImage* ximage = XCreateImage(display, tray.visual, 32, ZPixmap, 0,
                                reinterpret_cast<char*>(pixels.data()), side, side, 32, 0);
  // The pixels are 32-bit words in this machine's byte order; Xlib swaps them if the server's
  // differs.
  ximage->byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
  XPutImage(display, pixmap, gc, ximage, 0, 0, 0, 0, side, side);
  ximage->data = nullptr;  // owned by `pixels`
  XDestroyImage(ximage);
  Picture source = XRenderCreatePicture(
      display, pixmap, XRenderFindStandardFormat(display, PictStandardARGB32), 0, nullptr);
  Picture target = XRenderCreatePicture(display, tray.window,
                                        XRenderFindVisualFormat(display, tray.visual), 0, nullptr);
  // Clearing first resets the window to its background, transparent or the parent's, so Over does
  // not stack the new icon on the old one.
  XClearWindow(display, tray.window);
  XRenderComposite(display, PictOpOver, source, None, target, 0, 0, 0, 0, (tray.width - side) / 2,
                   (tray.height - side) / 2, side, side);
  XRenderFreePicture(display, source);
  XRenderFreePicture(display, target);
  XFreeGC(display, gc);
  XFreePixmap(display, pixmap);
  XFlush(display);
}

// The image is copied under the lock so the X round trips of painting never hold up other threads.
void repaint(TrayIcon& icon) {
  IconImage image;
  {
    std::lock_guard guard(icon.lock);
    image = icon.image;
  }
  paint(*icon.tray, image);
}

// ---- events ----

bool inside_icon(const TrayWindow& tray, const XButtonEvent& button) {
  // Coordinates are relative to the tray window, so a release after the pointer left the icon
  // falls outside.
  return button.x >= 0 && button.y >= 0 && button.x < tray.width && button.y < tray.height;
}

// The popup gets its own copy of the menu, so check marks set while it is open show the next time
// it opens. open_popup returns null for an empty menu or a failed grab, and then no menu is open.
void open_menu(TrayIcon& icon, int root_x, int root_y) {
  std::vector<TrayMenuItem> items;
  {
    std::lock_guard guard(icon.lock);
    items = icon.menu;
  }
  icon.tray->popup =
      x11::open_popup(icon.tray->display.get(), icon.tray->style, root_x, root_y, std::move(items));
}

// Any press closes the tooltip; only Button1 counts towards a double click. Presses at 1000 and
// 1300 ms within 4 pixels send the double-click event, and last_press goes back to 0, so a third
// press at 1500 starts a new pair.
void on_button_press(TrayWindow& tray, const XButtonEvent& button) {
  tray.tooltip.reset();
  tray.tooltip_due.reset();
  tray.swallow_release = 0;  // that release went elsewhere
  if (button.button != Button1) return;
  bool near =
      std::abs(button.x_root - tray.last_x) <= 4 && std::abs(button.y_root - tray.last_y) <= 4;
  // last_press 0 means no first press is waiting.
  if (tray.last_press && button.time - tray.last_press <= kDoubleClickMs && near) {
    tray.last_press = 0;  // a third press starts a new pair
    tray.send_event(tray.double_click_event);
    return;
  }
  tray.last_press = button.time, tray.last_x = button.x_root, tray.last_y = button.y_root;
}

void on_button_release(TrayIcon& icon, const XButtonEvent& button) {
  TrayWindow& tray = *icon.tray;
  // The release paired with the press that closed the menu is dropped, so closing the menu never
  // counts as a click.
  if (button.button == tray.swallow_release) {
    tray.swallow_release = 0;
    return;
  }
  // A press on the icon whose release lands outside it sends nothing.
  if (!inside_icon(tray, button)) return;
  // Clicks are reported on release; each press of a double click still sends a click when
  // released.
  if (button.button == Button1) tray.send_event(tray.click_event);
  if (button.button == Button3) open_menu(icon, button.x_root, button.y_root);
}

bool is_input(const XEvent& event) {
  return event.type == ButtonPress || event.type == ButtonRelease || event.type == MotionNotify ||
         event.type == KeyPress || event.type == KeyRelease;
}

// While the menu is open it holds the grabs; every input event is its.
void to_popup(TrayWindow& tray, const XEvent& event) {
  x11::PopupOutcome outcome = x11::popup_handle_event(*tray.popup, event);
  if (!outcome.closed) return;
  tray.popup.reset();
  // The press outside the menu that closed it will be followed by a release; on_button_release
  // drops that one.
  if (event.type == ButtonPress) tray.swallow_release = event.xbutton.button;
  if (outcome.chosen) tray.send_event(*outcome.chosen);
}

// Handles only a MANAGER broadcast for our selection: data.l[1] holds the selection atom, l[2] the
// new manager's window, watched for its end before a new window docks there.
void on_manager_message(TrayWindow& tray, const XClientMessageEvent& message) {
  if (message.message_type != tray.atoms.manager ||
      static_cast<Atom>(message.data.l[1]) != tray.atoms.selection)
    return;
  // Any open menu is closed before the window is replaced.
  tray.popup.reset();
  tray.manager = static_cast<Window>(message.data.l[2]);
  XSelectInput(tray.display.get(), tray.manager, StructureNotifyMask);
  dock(tray);
}

void on_structure(TrayIcon& icon, const XEvent& event) {
  TrayWindow& tray = *icon.tray;
  if (event.type == DestroyNotify && tray.manager && event.xdestroywindow.window == tray.manager) {
    // The tray went away; a window left behind would turn up as a stray top-level window.
    tray.manager = 0;
    tray.popup.reset();
    tray.tooltip.reset();
    XDestroyWindow(tray.display.get(), tray.window);
    tray.window = 0;
    // Another manager may already own the selection; if not, docking waits for its MANAGER
    // message.
    if ((tray.manager = selection_owner(tray))) dock(tray);
    return;
  }
  // A new size from the manager repaints the icon to fit.
  if (event.type == ConfigureNotify && event.xconfigure.window == tray.window) {
    tray.width = event.xconfigure.width, tray.height = event.xconfigure.height;
    repaint(icon);
  }
}

// While a menu is open, every input event and each Expose not for the tray window goes to the
// menu; Expose for the tray window still repaints the icon. Every other event type goes to
// on_structure.
void handle_event(TrayIcon& icon, XEvent& event) {
  TrayWindow& tray = *icon.tray;
  if (tray.popup && (is_input(event) || event.type == Expose)) {
    if (is_input(event) || event.xexpose.window != tray.window) return to_popup(tray, event);
  }
  if (tray.tooltip && event.type == Expose) x11::tooltip_handle_event(*tray.tooltip, event);
  switch (event.type) {
    case Expose:
      // count 0 marks the last Expose of a series, so a series paints once.
      if (event.xexpose.window == tray.window && event.xexpose.count == 0) repaint(icon);
      break;
    case ButtonPress:
      return on_button_press(tray, event.xbutton);
    case ButtonRelease:
      return on_button_release(icon, event.xbutton);
    case EnterNotify:
      if (event.xcrossing.window == tray.window && !tray.popup)
        tray.tooltip_due = Clock::now() + kTooltipDelay;
      break;
    case LeaveNotify:
      if (event.xcrossing.window == tray.window) tray.tooltip_due.reset(), tray.tooltip.reset();
      break;
    case ClientMessage:
      return on_manager_message(tray, event.xclient);
    default:
      return on_structure(icon, event);
  }
}

// Anchors the tooltip to the tray window's root position and size; if translation fails, no
// tooltip is shown. Assigning the result replaces and closes any tooltip already shown.
void show_tooltip_now(TrayIcon& icon) {
  TrayWindow& tray = *icon.tray;
  tray.tooltip_due.reset();
  x11::TooltipAnchor anchor{0, 0, tray.width, tray.height};
  Window child;
  if (!tray.window || !XTranslateCoordinates(tray.display.get(), tray.window, tray.root, 0, 0,
                                             &anchor.x, &anchor.y, &child))
    return;
  std::string text;
  {
    std::lock_guard guard(icon.lock);
    text = icon.tooltip;
  }
  tray.tooltip = x11::show_tooltip(tray.display.get(), tray.style, anchor, text);
}

// Applies what other threads changed since the last wake-up.
void apply_changes(TrayIcon& icon) {
  // Reads until the pipe is empty, so several wake-ups lead to one pass.
  char buffer[64];
  while (read(icon.tray->wake_read.fd, buffer, sizeof buffer) > 0) {
  }
  bool changed;
  {
    std::lock_guard guard(icon.lock);
    changed = std::exchange(icon.repaint, false);
  }
  if (!changed) return;
  repaint(icon);
  if (icon.tray->tooltip) show_tooltip_now(icon);  // shows the new text in place
}

// 0 when the handler asked not to wait; -1 blocks until X or the pipe has input; otherwise the
// milliseconds until the tooltip is due plus 1, so poll does not return just before it: 250 left
// gives 251, overdue gives 1.
int poll_timeout(const TrayWindow& tray, bool wait) {
  if (!wait) return 0;
  if (!tray.tooltip_due) return -1;
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(*tray.tooltip_due - Clock::now());
  return static_cast<int>(std::max<long>(0, left.count()) + 1);
}

// Order: open the connection, install the error handler, intern atoms, watch the root, wait for a
// manager, open the font. An early return destroys the TrayWindow, which clears tray_display.
Result<std::unique_ptr<TrayWindow>> connect_to_tray(std::chrono::seconds tray_wait) {
  auto tray = std::make_unique<TrayWindow>();
  tray->display = x11::open_display();
  if (!tray->display) return fail("cannot open the X display");
  Display* display = tray->display.get();
  tray_display.store(display);
  XErrorHandler before = XSetErrorHandler(on_x_error);
  if (before != on_x_error) previous_handler = before;
  tray->root = DefaultRootWindow(display);
  std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(display));
  tray->atoms = {XInternAtom(display, selection.c_str(), False),
                 XInternAtom(display, "_NET_SYSTEM_TRAY_OPCODE", False),
                 XInternAtom(display, "MANAGER", False),
                 XInternAtom(display, "_XEMBED_INFO", False),
                 XInternAtom(display, "_NET_SYSTEM_TRAY_VISUAL", False)};
  // The MANAGER message is sent to the root with StructureNotifyMask, so this makes new managers'
  // broadcasts arrive.
  XSelectInput(display, tray->root, StructureNotifyMask);
  if (!wait_for_manager(*tray, Clock::now() + tray_wait)) return fail(no_tray_text(tray_wait));
  if (!(tray->style = x11::open_text_style(display))) return fail("no font for the tray menu");
  return tray;
}

}  // namespace

Result<std::shared_ptr<TrayIcon>> create_tray_icon(TraySpec spec) {
  if (spec.icon.width <= 0 || spec.icon.height <= 0) return fail("empty icon picture");
  auto tray = connect_to_tray(spec.tray_wait);
  if (!tray) return Error{tray.error()};
  int pipe_ends[2];
  // Non-blocking, so wake() never blocks a caller and apply_changes drains without waiting.
  if (pipe2(pipe_ends, O_NONBLOCK | O_CLOEXEC) != 0) return fail("cannot make a wake-up pipe");
  auto icon = std::make_shared<TrayIcon>();
  icon->wake_write = Fd(pipe_ends[1]);
  (*tray)->wake_read = Fd(pipe_ends[0]);
  (*tray)->send_event = std::move(spec.send_event);
  (*tray)->click_event = spec.click_event;
  (*tray)->double_click_event = spec.double_click_event;
  icon->menu = std::move(spec.menu);
  icon->image = std::move(spec.icon);
  icon->tooltip = std::move(spec.tooltip);
  icon->tray = std::move(*tray);
  // Docking waits until the shared record is complete, since events that follow may read it.
  dock(*icon->tray);
  // Ties the tray to the calling thread; run_window_event_loop must be called on that thread.
  this_thread_tray = icon;
  return icon;
}

// Changes every checkable entry with this event; no wake-up is needed because the menu is read
// only when it opens.
void set_tray_checked(TrayIcon& icon, std::uint32_t event, bool checked) {
  std::lock_guard guard(icon.lock);
  for (TrayMenuItem& item : icon.menu)
    if (item.kind == TrayMenuItem::Kind::checkable && item.event == event) item.checked = checked;
}

// The state of the first checkable entry with this event, or nullopt if none has it.
std::optional<bool> tray_checked(TrayIcon& icon, std::uint32_t event) {
  std::lock_guard guard(icon.lock);
  for (const TrayMenuItem& item : icon.menu)
    if (item.kind == TrayMenuItem::Kind::checkable && item.event == event) return item.checked;
  return std::nullopt;
}

void set_tray_image(TrayIcon& icon, IconImage image) {
  {
    std::lock_guard guard(icon.lock);
    icon.image = std::move(image);
    icon.repaint = true;
  }
  wake(icon);
}

void set_tray_tooltip(TrayIcon& icon, const std::string& tooltip) {
  {
    std::lock_guard guard(icon.lock);
    icon.tooltip = tooltip;
    icon.repaint = true;
  }
  wake(icon);
}

// Runs the tray forever: handles each queued X event and then calls handler, whose result says
// whether the loop may block. On a thread without a tray it only sleeps.
void run_window_event_loop(const std::function<bool()>& handler) {
  std::shared_ptr<TrayIcon> icon = this_thread_tray;
  if (!icon) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  }
  TrayWindow& tray = *icon->tray;
  Display* display = tray.display.get();
  for (;;) {
    bool wait = true;
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      handle_event(*icon, event);
      wait = handler();
    }
    // Runs each pass, not only when the pipe was readable; without a set repaint flag it costs
    // just a lock.
    apply_changes(*icon);
    if (tray.tooltip_due && Clock::now() >= *tray.tooltip_due) show_tooltip_now(*icon);
    // Requests made in this pass reach the server before the thread sleeps.
    XFlush(display);
    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {tray.wake_read.fd, POLLIN, 0}};
    poll(fds, 2, poll_timeout(tray, wait));
  }
}

}  // namespace quorbelin::platform
