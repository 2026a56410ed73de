// The global hook on X11, through the RECORD extension.
//
// How this works: a control connection creates a record context for the device events of
// every client (KeyPress to MotionNotify) and for the ChangeProperty requests of our own
// sender's client (its send markers). A second, data connection enables the context
// asynchronously; the server then streams what it intercepts to that connection, and
// XRecordProcessReplies hands each piece to `on_record`. The data connection must not make
// requests while the context is enabled, so `on_record` only copies the piece out; the
// loop around it reads the XKB notifications on the keyboard's own connection (which may
// need round trips there) and then hands the events, in recorded order, to the handler.

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/input.hpp"
#include "platform/x11/x11_display.hpp"
#include "platform/x11/x11_hook_control.hpp"
#include "platform/x11/x11_keyboard.hpp"
#include "platform/x11/x11_send_barrier.hpp"

namespace quorbelin::platform {
namespace x11 {
namespace {

enum class Recorded { started, key_down, key_up, button_down, button_up, motion, marker };

struct RecordedItem {
  Recorded kind;
  std::uint32_t detail;  // keycode, button or marker number
};

struct RecordLoop {
  Window marker_window = 0;
  std::vector<RecordedItem> pending;
  std::uint64_t pieces = 0;  // every piece handed to on_record
};

std::atomic<bool> stop_requested{false};

struct RecordRangeFree {
  void operator()(XRecordRange* range) const { XFree(range); }
};
using RangePtr = std::unique_ptr<XRecordRange, RecordRangeFree>;

std::uint32_t read_u32(const unsigned char* bytes) {
  std::uint32_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

void note_server_data(RecordLoop& loop, const unsigned char* bytes) {
  std::uint32_t detail = bytes[1];
  switch (bytes[0] & 0x7f) {
    case KeyPress:
      loop.pending.push_back({Recorded::key_down, detail});
      break;
    case KeyRelease:
      loop.pending.push_back({Recorded::key_up, detail});
      break;
    case ButtonPress:
      loop.pending.push_back({Recorded::button_down, detail});
      break;
    case ButtonRelease:
      loop.pending.push_back({Recorded::button_up, detail});
      break;
    case MotionNotify:
      loop.pending.push_back({Recorded::motion, detail});
      break;
    default:
      break;
  }
}

// ChangeProperty: opcode, mode, length, window, property, type, format, pad, count, data.
void note_client_data(RecordLoop& loop, const unsigned char* bytes, unsigned long length) {
  constexpr unsigned long kHeader = 24;
  if (bytes[0] != X_ChangeProperty || length * 4 < kHeader + 4) return;
  if (read_u32(bytes + 4) != loop.marker_window) return;
  loop.pending.push_back({Recorded::marker, read_u32(bytes + kHeader)});
}

void on_record(XPointer closure, XRecordInterceptData* data) {
  auto& loop = *reinterpret_cast<RecordLoop*>(closure);
  ++loop.pieces;
  if (data->category == XRecordStartOfData) loop.pending.push_back({Recorded::started, 0});
  if (data->category == XRecordFromServer && data->data_len > 0) note_server_data(loop, data->data);
  if (data->category == XRecordFromClient && data->data_len > 0)
    note_client_data(loop, data->data, data->data_len);
  XRecordFreeData(data);
}

bool is_wheel(std::uint32_t button) {
  return button >= 4 && button <= 7;
}

void deliver(const RecordedItem& item, TrackedKeyboard& keyboard, const InputHandler& handler) {
  auto keycode = static_cast<std::uint8_t>(item.detail);
  switch (item.kind) {
    case Recorded::started:
      set_hook_recording(true);
      break;
    case Recorded::marker:
      acknowledge_marker(item.detail);
      break;
    case Recorded::key_down: {
      note_key_state(keycode, true);
      note_recorded_key_press(keycode);
      PressedKey pressed = press_key(keyboard, keycode);
      handler(KeyDownEvent{pressed.virtual_key, std::move(pressed.text)});
      break;
    }
    case Recorded::key_up:
      note_key_state(keycode, false);
      handler(KeyUpEvent{release_key(keyboard, keycode)});
      break;
    case Recorded::button_down:
      if (is_wheel(item.detail)) {
        handler(WheelEvent{});
      } else {
        note_recorded_button_press();
        handler(ButtonDownEvent{});
      }
      break;
    case Recorded::button_up:
      if (!is_wheel(item.detail)) handler(ButtonUpEvent{});
      break;
    case Recorded::motion:
      handler(MouseMoveEvent{});
      break;
  }
}

// Both the record stream and the XKB notifications, until a test stops the hook.
Status pump(Display* data, TrackedKeyboard& keyboard, RecordLoop& loop,
            const InputHandler& handler) {
  pollfd fds[2] = {{ConnectionNumber(data), POLLIN, 0}, {tracked_keyboard_fd(keyboard), POLLIN, 0}};
  while (!stop_requested.load()) {
    // The timeout only bounds how late a stop request is seen.
    if (poll(fds, 2, 100) < 0 && errno != EINTR) return fail("cannot wait for input events");
    // One call may leave further replies in Xlib's queue, where poll cannot see them.
    for (std::uint64_t before = ~loop.pieces; before != loop.pieces;) {
      before = loop.pieces;
      XRecordProcessReplies(data);
    }
    if (!refresh_tracked_keyboard(keyboard)) return fail("lost the keyboard's X connection");
    std::vector<RecordedItem> items;
    items.swap(loop.pending);
    for (const auto& item : items) deliver(item, keyboard, handler);
  }
  return {};
}

Result<XRecordContext> create_context(Display* control, Window marker_window) {
  RangePtr devices(XRecordAllocRange());
  RangePtr markers(XRecordAllocRange());
  if (!devices || !markers) return fail("out of memory");
  devices->device_events.first = KeyPress;
  devices->device_events.last = MotionNotify;
  XRecordClientSpec all = XRecordAllClients;
  XRecordRange* device_ranges[] = {devices.get()};
  XRecordContext context = XRecordCreateContext(control, 0, &all, 1, device_ranges, 1);
  if (!context) return fail("cannot create a record context");
  if (marker_window) {
    markers->core_requests.first = X_ChangeProperty;
    markers->core_requests.last = X_ChangeProperty;
    XRecordClientSpec sender = marker_window;
    XRecordRange* marker_ranges[] = {markers.get()};
    XRecordRegisterClients(control, context, 0, &sender, 1, marker_ranges, 1);
  }
  XSync(control, False);
  return context;
}

}  // namespace

void stop_input_hook() {
  stop_requested.store(true);
}

}  // namespace x11

Status run_input_hook(const InputHandler& handler) {
  auto keyboard = x11::open_tracked_keyboard();
  if (!keyboard) return fail(keyboard.error());
  x11::DisplayPtr control = x11::open_display();
  x11::DisplayPtr data = x11::open_display();
  if (!control || !data) return fail("cannot connect to the X display");
  int major = 0, minor = 0;
  if (!XRecordQueryVersion(control.get(), &major, &minor))
    return fail("the X display has no RECORD extension");
  x11::RecordLoop loop;
  loop.marker_window = x11::sender_marker_window();
  auto context = x11::create_context(control.get(), loop.marker_window);
  if (!context) return fail(context.error());
  x11::stop_requested.store(false);
  Status status;
  if (!XRecordEnableContextAsync(data.get(), *context, x11::on_record,
                                 reinterpret_cast<XPointer>(&loop)))
    status = fail("cannot enable the record context");
  else
    status = x11::pump(data.get(), *keyboard, loop, handler);
  x11::set_hook_recording(false);
  XRecordDisableContext(control.get(), *context);
  XRecordFreeContext(control.get(), *context);
  XSync(control.get(), False);
  return status;
}

}  // namespace quorbelin::platform
