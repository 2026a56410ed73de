// The global hook on X11, through the RECORD extension.
//
// How this works: a control connection creates a record context for the device events of
// every client (KeyPress to MotionNotify) and for the ChangeProperty requests of our own
// sender's client (its send markers). A second, data connection (plain xcb: no Xlib queue
// that tries a socket read per reply) enables the context; the server then answers that one
// request with a reply for each batch of what it intercepts, until the context is disabled
// from the control connection. The data connection must not make requests meanwhile; the
// loop reads the XKB notifications on the keyboard's own connection (which may need round
// trips there) and then hands each batch's events, in recorded order, to the handler.

#include <xcb/record.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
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
};

// The context being recorded, for `stop_input_hook` on another thread: the hook thread
// waits in the data connection's reply, so the stop disables the context from the control
// connection, which nothing else uses while the context records. Only a context the server
// has enabled (its start was recorded) may be disabled, and only once.
struct RecordingContext {
  std::mutex mutex;
  bool stop_requested = false;
  Display* control = nullptr;  // set while the context is enabled and not yet disabled
  XRecordContext context = 0;
};
RecordingContext recording;

void disable_locked() {
  if (!recording.control) return;
  XRecordDisableContext(recording.control, recording.context);
  XFlush(recording.control);
  recording.control = nullptr;
}

struct FreeDeleter {
  void operator()(void* pointer) const { std::free(pointer); }
};
using RecordReply = std::unique_ptr<xcb_record_enable_context_reply_t, FreeDeleter>;

struct RecordRangeFree {
  void operator()(XRecordRange* range) const { XFree(range); }
};
using RangePtr = std::unique_ptr<XRecordRange, RecordRangeFree>;

std::uint32_t read_u32(const unsigned char* bytes) {
  std::uint32_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

std::uint16_t read_u16(const unsigned char* bytes) {
  std::uint16_t value;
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
void note_client_data(RecordLoop& loop, const unsigned char* bytes, std::size_t size) {
  constexpr std::size_t kHeader = 24;
  if (bytes[0] != X_ChangeProperty || size < kHeader + 4) return;
  if (read_u32(bytes + 4) != loop.marker_window) return;
  loop.pending.push_back({Recorded::marker, read_u32(bytes + kHeader)});
}

// One reply's data: the context has no element headers, so it is the recorded protocol
// itself. The server's part is device events only, 32 bytes each; the client's part is
// whole requests, each sized by its header (0 there: a big request, sized by the next word).
void note_reply(RecordLoop& loop, const xcb_record_enable_context_reply_t& reply) {
  const unsigned char* bytes = xcb_record_enable_context_data(&reply);
  auto size = static_cast<std::size_t>(xcb_record_enable_context_data_length(&reply));
  switch (reply.category) {
    case XRecordStartOfData:
      loop.pending.push_back({Recorded::started, 0});
      break;
    case XRecordFromServer:
      for (std::size_t at = 0; at + 32 <= size; at += 32) note_server_data(loop, bytes + at);
      break;
    case XRecordFromClient:
      for (std::size_t at = 0; at + 4 <= size;) {
        std::size_t length = read_u16(bytes + at + 2);
        if (length == 0 && at + 8 <= size) length = read_u32(bytes + at + 4);
        std::size_t request = length * 4;
        if (request == 0 || at + request > size) break;
        note_client_data(loop, bytes + at, request);
        at += request;
      }
      break;
    default:
      break;
  }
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

// Once the server has enabled the context, a stop may disable it; one asked for before
// then disables it now.
void note_context_enabled(Display* control, XRecordContext context) {
  std::lock_guard lock(recording.mutex);
  recording.control = control;
  recording.context = context;
  if (recording.stop_requested) disable_locked();
}

// The record stream, batch by batch, until the context is disabled.
Status pump(xcb_connection_t* data, xcb_record_enable_context_cookie_t cookie, Display* control,
            XRecordContext context, TrackedKeyboard& keyboard, RecordLoop& loop,
            const InputHandler& handler) {
  for (;;) {
    // Every reply answers the one enable request, so the same cookie waits for the next.
    xcb_generic_error_t* error = nullptr;
    RecordReply reply(xcb_record_enable_context_reply(data, cookie, &error));
    bool refused = error != nullptr;
    std::free(error);
    if (refused) return fail("cannot enable the record context");
    if (!reply) return fail("lost the record connection");
    if (reply->category == XRecordEndOfData) return {};
    note_reply(loop, *reply);
    if (reply->category == XRecordStartOfData) note_context_enabled(control, context);
    if (!refresh_tracked_keyboard(keyboard)) return fail("lost the keyboard's X connection");
    std::vector<RecordedItem> items;
    items.swap(loop.pending);
    for (const auto& item : items) deliver(item, keyboard, handler);
  }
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
  std::lock_guard lock(recording.mutex);
  recording.stop_requested = true;
  disable_locked();
}

}  // namespace x11

Status run_input_hook(const InputHandler& handler) {
  auto keyboard = x11::open_tracked_keyboard();
  if (!keyboard) return fail(keyboard.error());
  x11::DisplayPtr control = x11::open_display();
  std::unique_ptr<xcb_connection_t, x11::XcbDisconnect> data(xcb_connect(nullptr, nullptr));
  if (!control || xcb_connection_has_error(data.get()))
    return fail("cannot connect to the X display");
  int major = 0, minor = 0;
  if (!XRecordQueryVersion(control.get(), &major, &minor))
    return fail("the X display has no RECORD extension");
  x11::RecordLoop loop;
  loop.marker_window = x11::sender_marker_window();
  auto context = x11::create_context(control.get(), loop.marker_window);
  if (!context) return fail(context.error());
  {
    std::lock_guard lock(x11::recording.mutex);
    x11::recording.stop_requested = false;
  }
  auto cookie = xcb_record_enable_context(data.get(), *context);
  xcb_flush(data.get());
  Status status = x11::pump(data.get(), cookie, control.get(), *context, *keyboard, loop, handler);
  x11::set_hook_recording(false);
  {
    // Ended without a stop (a lost connection): the context may still be enabled.
    std::lock_guard lock(x11::recording.mutex);
    if (!xcb_connection_has_error(data.get())) x11::disable_locked();
    x11::recording.control = nullptr;
  }
  XRecordFreeContext(control.get(), *context);
  XSync(control.get(), False);
  return status;
}

}  // namespace quorbelin::platform
