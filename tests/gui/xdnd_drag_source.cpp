// A drag source as a file manager is one: a plain X client that offers one text/uri-list
// over the XDND protocol when the left button is pressed on its window and dragged away.
//   xdnd_drag_source URI_LIST
// Prints "window <id>" once its window is mapped, "target accepts" when the window under the
// pointer says it would take the drop, "requested <type>" for each conversion of the dragged
// data, then exits 0 with "accepted" when the target finished
// the drop, or 1 when it refused it or the drag timed out.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Atom handles for every XDND message, property and type the source uses, interned once at start
// and shared by all steps of the drag.
struct Atoms {
  Atom aware, enter, position, status, leave, drop, finished, selection, action_copy, uri_list;
};

// XInternAtom with False creates any atom not yet known to the server, so each field holds a
// usable atom even when no other client has interned that name.
Atoms intern(Display* d) {
  auto a = [d](const char* name) { return XInternAtom(d, name, False); };
  return {a("XdndAware"),      a("XdndEnter"),    a("XdndPosition"), a("XdndStatus"),
          a("XdndLeave"),      a("XdndDrop"),     a("XdndFinished"), a("XdndSelection"),
          a("XdndActionCopy"), a("text/uri-list")};
}

// The XDND version a window announces, 0 when it takes no drops.
long aware_version(Display* d, const Atoms& atoms, Window w) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, rest = 0;
  unsigned char* data = nullptr;
  long version = 0;
  // Only the first item is read, and a result counts only when exactly one item came back; a
  // missing property, a failed call or another count leaves the version at 0.
  if (XGetWindowProperty(d, w, atoms.aware, 0, 1, False, XA_ATOM, &type, &format, &count, &rest,
                         &data) == Success &&
      data != nullptr && count == 1)
    version = static_cast<long>(*reinterpret_cast<Atom*>(data));
  if (data != nullptr) XFree(data);
  return version;
}

// The innermost XDND-aware window under the pointer, descending from the root through the
// window manager's frames.
Window target_under(Display* d, const Atoms& atoms, int x_root, int y_root, long* version) {
  // Each pass maps the root coordinates into `w`; `child` is the child of `w` holding the point,
  // so the walk steps one level deeper per pass until it finds an aware window or runs out of
  // children (returns 0).
  Window w = DefaultRootWindow(d);
  for (;;) {
    Window child = 0;
    int x = 0, y = 0;
    if (!XTranslateCoordinates(d, DefaultRootWindow(d), w, x_root, y_root, &x, &y, &child))
      return 0;
    if (child == 0) return 0;
    if ((*version = aware_version(d, atoms, child)) > 0) return child;
    w = child;
  }
}

// Format 32 gives five longs in data.l; with no event mask the event goes to the client that made
// `to`. The flush matters because the loop may next block in poll with the message still buffered.
void send(Display* d, Window to, Atom type, long l0, long l1, long l2, long l3, long l4) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = to;
  e.xclient.message_type = type;
  e.xclient.format = 32;
  e.xclient.data.l[0] = l0;
  e.xclient.data.l[1] = l1;
  e.xclient.data.l[2] = l2;
  e.xclient.data.l[3] = l3;
  e.xclient.data.l[4] = l4;
  XSendEvent(d, to, False, NoEventMask, &e);
  XFlush(d);
}

void answer_selection(Display* d, const XSelectionRequestEvent& req, const std::string& uris,
                      Atom uri_list) {
  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.requestor = req.requestor;
  reply.xselection.selection = req.selection;
  reply.xselection.target = req.target;
  reply.xselection.time = req.time;
  // A request naming no property gets its reply stored under the target atom instead.
  reply.xselection.property = req.property != 0 ? req.property : req.target;
  XChangeProperty(d, req.requestor, reply.xselection.property, uri_list, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(uris.data()),
                  static_cast<int>(uris.size()));
  XSendEvent(d, req.requestor, False, NoEventMask, &reply);
  XFlush(d);
}

bool next_event(Display* d, XEvent* e, std::chrono::steady_clock::time_point deadline) {
  // XPending comes first because Xlib may already hold read events in its queue, which poll on the
  // socket would not report.
  while (XPending(d) == 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fd{ConnectionNumber(d), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(left.count()));
  }
  XNextEvent(d, e);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s URI_LIST\n", argv[0]);
    return 2;
  }
  const std::string uris = argv[1];
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return 2;
  const Atoms atoms = intern(d);
  const Window self = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 160, 120, 0, 0,
                                          WhitePixel(d, DefaultScreen(d)));
  XStoreName(d, self, "XDND drag source");
  XSelectInput(d, self,
               StructureNotifyMask | ButtonPressMask | ButtonReleaseMask | ButtonMotionMask);
  XMapWindow(d, self);

  // One deadline for the whole run, not per drag; next_event returns false once it passes with no
  // event queued.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  Window target = 0;
  long version = 0;
  bool dragging = false, accepted = false, dropped = false;
  Time pressed_at = CurrentTime;
  XEvent e;
  while (next_event(d, &e, deadline)) {
    switch (e.type) {
      case MapNotify:
        std::printf("window %lu\n", self);
        std::fflush(stdout);
        break;
      case ButtonPress:
        dragging = true;
        pressed_at = e.xbutton.time;
        // The selection is claimed at press time so the target can convert the data while the drag
        // is still going on.
        XSetSelectionOwner(d, atoms.selection, self, pressed_at);
        break;
      case MotionNotify: {
        // Motion with no press is ignored, and after the drop no further positions are sent.
        if (!dragging || dropped) break;
        long new_version = 0;
        const Window under =
            target_under(d, atoms, e.xmotion.x_root, e.xmotion.y_root, &new_version);
        if (under == self) break;
        if (under != target) {
          if (target != 0) send(d, target, atoms.leave, self, 0, 0, 0, 0);
          target = under;
          // The version is the lower of the target's and 5: a target announcing 3 gets 3, one
          // announcing 7 gets 5. It travels in the top byte of l1, so 5 becomes 0x05000000; the
          // single type goes in l2.
          version = new_version < 5 ? new_version : 5;
          accepted = false;
          if (target != 0) send(d, target, atoms.enter, self, version << 24, atoms.uri_list, 0, 0);
        }
        if (target != 0)
          send(d, target, atoms.position, self, 0,
               (long{e.xmotion.x_root} << 16) | e.xmotion.y_root, e.xmotion.time,
               atoms.action_copy);
        break;
      }
      case ClientMessage:
        // Status is taken only from the current target (l0 names the sender), so late replies from
        // a window the pointer already left are dropped.
        if (e.xclient.message_type == atoms.status &&
            static_cast<Window>(e.xclient.data.l[0]) == target) {
          // Bit 0 of l1 is the target's accept flag; a line is printed only when it changes.
          const bool now = (e.xclient.data.l[1] & 1) != 0;
          if (now != accepted) {
            std::printf(now ? "target accepts\n" : "target refuses\n");
            std::fflush(stdout);
          }
          accepted = now;
        } else if (e.xclient.message_type == atoms.finished) {
          std::printf("accepted\n");
          return 0;
        }
        break;
      case ButtonRelease:
        dragging = false;
        // Releasing with no target, or over one that has not accepted, ends the run with 1.
        if (target == 0 || !accepted) {
          if (target != 0) send(d, target, atoms.leave, self, 0, 0, 0, 0);
          std::printf("refused\n");
          return 1;
        }
        dropped = true;
        send(d, target, atoms.drop, self, 0, e.xbutton.time, 0, 0);
        break;
      case SelectionRequest:
        // XGetAtomName may return null, in which case nothing is printed but the request is still
        // answered.
        if (char* name = XGetAtomName(d, e.xselectionrequest.target)) {
          std::printf("requested %s\n", name);
          std::fflush(stdout);
          XFree(name);
        }
        answer_selection(d, e.xselectionrequest, uris, atoms.uri_list);
        break;
      default:
        break;
    }
  }
  // Reached only when the deadline passed before any finish or refusal.
  std::printf("timed out\n");
  return 1;
}
