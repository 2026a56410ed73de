// The global hook on X11, through the RECORD extension.
//
// How this works: a control connection creates a record context for the device events of
// every client (KeyPress to MotionNotify, and XInput's device key events, which tell the
// device a key event came from), the FocusIn events delivered to any client (a focus watch
// of ours asks for those of every top-level window, x11_focus_watch.hpp), and for the
// ChangeProperty requests of our own sender's
// client (its send markers). A second, data connection (plain xcb: no Xlib queue
// that tries a socket read per reply) enables the context; the server then answers that one
// request with a reply for each batch of what it intercepts, until the context is disabled
// from the control connection. The data connection must not make requests meanwhile; the
// loop waits on it and on the keyboard's own connection, takes in the XKB notifications
// when they come (which may need round trips there), and hands each batch's events, in
// recorded order, to the handler.

#include <poll.h>
#include <xcb/record.h>
#include <xcb/xcbext.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/input.hpp"
#include "platform/x11/x11_display.hpp"
#include "platform/x11/x11_display_loss.hpp"
#include "platform/x11/x11_focus_watch.hpp"
#include "platform/x11/x11_hook_control.hpp"
#include "platform/x11/x11_hook_link.hpp"
#include "platform/x11/x11_keyboard.hpp"
#include "platform/x11/x11_record_stream.hpp"
#include "platform/x11/x11_send_barrier.hpp"
#include "platform/x11/x11_xtest_devices.hpp"

namespace quorbelin::platform {
namespace x11 {
namespace {

struct RecordLoop {
  RecordLoop(const RecordSetup& setup, FocusWatch focus) : stream(setup), focus(std::move(focus)) {}
  RecordStream stream;
  FocusWatch focus;
  std::uint64_t published_keymap = 0;    // the keymap load whose keycodes the sender has
  std::vector<RecordedItem> delivering;  // kept, so that a batch allocates nothing
};

// The context being recorded, for `stop_input_hook` on another thread: the hook thread
// waits in the data connection's reply, so the stop disables the context from the control
// connection, which nothing else uses while the context records. Only a context the server
// has enabled (its start was recorded) may be disabled, and only once.
struct RecordingContext {
  std::mutex mutex;
  std::condition_variable ended;
  int runs = 0;  // hook threads inside `run_input_hook`, connections included
  bool stop_requested = false;
  Display* control = nullptr;  // set while the context is enabled and not yet disabled
  XRecordContext context = 0;
};
// Never destroyed: a test's process may end as soon as the stop has seen the hook thread
// leave, while that thread is still waking it.
RecordingContext& recording = *new RecordingContext;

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

// One reply's data: the context has no element headers, so it is the recorded protocol
// itself: device events from the server, requests from the sender.
void note_reply(RecordLoop& loop, const xcb_record_enable_context_reply_t& reply) {
  const unsigned char* bytes = xcb_record_enable_context_data(&reply);
  auto size = static_cast<std::size_t>(xcb_record_enable_context_data_length(&reply));
  switch (reply.category) {
    case XRecordStartOfData:
      loop.stream.note_start();
      break;
    case XRecordFromServer:
      loop.stream.note_server_data(bytes, size);
      break;
    case XRecordFromClient:
      loop.stream.note_client_data(bytes, size);
      break;
    default:
      break;
  }
}

bool is_wheel(std::uint32_t button) {
  return button >= 4 && button <= 7;
}

void deliver_press(const RecordedItem& item, TrackedKeyboard& keyboard,
                   const InputHandler& handler) {
  auto keycode = static_cast<std::uint8_t>(item.detail);
  const KeyOwner owner = note_recorded_key({keycode, true, item.source, item.typed, item.own});
  const bool kept = owner == KeyOwner::user_kept;
  // What the user meant, though the burst's own Shift may be down.
  std::string meant =
      kept ? text_under_own_shift(keyboard, keycode, user_holds_shift()) : std::string();
  if (!item.typed) {
    if (kept) note_user_key_text(std::move(meant), virtual_key_of(keyboard, keycode));
    return;
  }
  PressedKey pressed = press_key(keyboard, keycode);
  if (kept) note_user_key_text(std::move(meant), pressed.virtual_key);
  note_active_layout(keyboard);
  handler(KeyDownEvent{pressed.virtual_key, std::move(pressed.text), kept, owner == KeyOwner::own});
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
    case Recorded::key_down:
      deliver_press(item, keyboard, handler);
      press_handed_on();
      break;
    case Recorded::key_up: {
      const KeyOwner owner = note_recorded_key({keycode, false, item.source, item.typed, item.own});
      if (!item.typed) break;
      std::uint16_t virtual_key = release_key(keyboard, keycode);
      note_active_layout(keyboard);
      handler(KeyUpEvent{virtual_key, owner == KeyOwner::own});
      break;
    }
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
    case Recorded::focus_change:
      note_recorded_focus_change();
      handler(FocusChangeEvent{});
      press_handed_on();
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

// Tells the sender the keycodes and layout the keyboard types in now.
void publish_keyboard(TrackedKeyboard& keyboard, RecordLoop& loop) {
  if (loop.published_keymap != keyboard.keymap_loads) {
    publish_keycodes(keycode_table(keyboard));
    loop.published_keymap = keyboard.keymap_loads;
  }
  note_active_layout(keyboard);
}

// Takes in the keyboard's notifications and any new keymap; false when the keyboard's
// connection broke.
bool follow_keyboard(TrackedKeyboard& keyboard, RecordLoop& loop) {
  if (!refresh_tracked_keyboard(keyboard)) return false;
  publish_keyboard(keyboard, loop);
  return true;
}

// Takes in what the keyboard's connection has, without waiting for it.
bool take_keyboard_news(TrackedKeyboard& keyboard, RecordLoop& loop) {
  pollfd socket{tracked_keyboard_fd(keyboard), POLLIN, 0};
  if (poll(&socket, 1, 0) <= 0) return true;  // the next look takes in what is there
  return follow_keyboard(keyboard, loop);
}

// The next reply of the record stream. The loop waits on the sockets itself rather than in a
// blocking reply wait, so that the keyboard's connection is read only when it has
// something: reading it for every batch cost a failed system call per recorded event.
// (Selecting the XKB notifications on the data connection instead made the X server, Xvfb
// 21.1, crash when the hook was stopped and started again.)
Result<RecordReply> next_reply(xcb_connection_t* data, xcb_record_enable_context_cookie_t cookie,
                               TrackedKeyboard& keyboard, RecordLoop& loop,
                               xcb_generic_error_t** error) {
  for (;;) {
    // Every reply answers the one enable request, so the same cookie stands for the next.
    void* queued = nullptr;
    if (xcb_poll_for_reply(data, cookie.sequence, &queued, error)) {
      RecordReply reply(static_cast<xcb_record_enable_context_reply_t*>(queued));
      // Taking the reply may have read it off the socket just now. The server sends a keymap
      // or lock change out before the events it records after it, so a change on the
      // keyboard's socket by now is taken in before this reply's events. Amid a burst of
      // ours the look would cost more than the events: their texts go unused, and a key of
      // the user's inside the burst resets the engine anyway.
      if (!burst_on_its_way() && !take_keyboard_news(keyboard, loop))
        return fail("lost the keyboard's X connection");
      return reply;
    }
    pollfd sockets[] = {{xcb_get_file_descriptor(data), POLLIN, 0},
                        {tracked_keyboard_fd(keyboard), POLLIN, 0},
                        {focus_watch_fd(loop.focus), POLLIN, 0}};
    if (poll(sockets, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return fail("lost the record connection");
    }
    if (sockets[1].revents != 0 && !follow_keyboard(keyboard, loop))
      return fail("lost the keyboard's X connection");
    if (sockets[2].revents != 0 && !take_focus_watch_events(loop.focus))
      return fail("lost the focus watch's X connection");
  }
}

// A reply that is readable at once amid a burst of ours; none when there is none, or outside
// a burst (where each batch waits for the keyboard's news, see `next_reply`).
Result<RecordReply> ready_reply(xcb_connection_t* data, xcb_record_enable_context_cookie_t cookie) {
  if (!burst_on_its_way()) return RecordReply();
  void* queued = nullptr;
  xcb_generic_error_t* error = nullptr;
  if (!xcb_poll_for_reply(data, cookie.sequence, &queued, &error)) return RecordReply();
  const bool refused = error != nullptr;
  std::free(error);
  if (refused || !queued) return fail("lost the record connection");
  return RecordReply(static_cast<xcb_record_enable_context_reply_t*>(queued));
}

// The record stream, batch by batch, until the context is disabled. Amid a burst of ours the
// server writes each recorded event out on its own, and the socket holds only a couple of
// hundred such writes: so everything readable is read before the events are handed on, and
// the server never has to keep output for the hook (X servers of the 21.1 series lose
// recorded data then, and may hang writing it out).
Status pump(xcb_connection_t* data, xcb_record_enable_context_cookie_t cookie, Display* control,
            XRecordContext context, TrackedKeyboard& keyboard, RecordLoop& loop,
            const InputHandler& handler) {
  for (;;) {
    xcb_generic_error_t* error = nullptr;
    auto first = next_reply(data, cookie, keyboard, loop, &error);
    const bool refused = error != nullptr;
    std::free(error);
    if (!first) return fail(first.error());
    if (refused) return fail("cannot enable the record context");
    if (!*first) return fail("lost the record connection");
    bool ended = false;
    for (RecordReply batch = std::move(*first); batch;) {
      if (batch->category == XRecordEndOfData) {
        ended = true;
        break;
      }
      note_reply(loop, *batch);
      if (batch->category == XRecordStartOfData) note_context_enabled(control, context);
      auto more = ready_reply(data, cookie);
      if (!more) return fail(more.error());
      batch = std::move(*more);
    }
    loop.stream.take(loop.delivering);
    for (const auto& item : loop.delivering) deliver(item, keyboard, handler);
    end_recorded_batch();
    if (ended) return {};
  }
}

// Finds XTest's keyboards, whose keys are the program's own or another program's, and the core
// keyboards; whether there are both. A keyboard plugged in later is a device of the user's,
// as it should be.
bool find_keyboards(Display* control, RecordSetup& setup) {
  int major = 2, minor = 0;
  if (XIQueryVersion(control, &major, &minor) != Success) return false;
  int count = 0;
  XIDeviceInfo* devices = XIQueryDevice(control, XIAllDevices, &count);
  bool found = false, core = false;
  for (int i = 0; i < count; ++i) {
    const XIDeviceInfo& device = devices[i];
    if (device.deviceid < 0 || device.deviceid >= 128) continue;
    const auto id = static_cast<std::size_t>(device.deviceid);
    if (device.use == XIMasterKeyboard) {
      setup.core_keyboards[id] = core = true;
      continue;
    }
    if (device.use == XISlaveKeyboard && is_xtest_device(control, device.deviceid))
      setup.xtest_devices[id] = found = true;
  }
  XIFreeDeviceInfo(devices);
  return found && core;
}

// What to record besides the core device events: XInput's device key events where there are
// XTest's keyboards to tell apart (without, every key event's device is unknown), in place of
// the core key events, and the sender's markers.
RecordSetup describe_recording(Display* control) {
  RecordSetup setup;
  setup.marker_window = static_cast<std::uint32_t>(sender_marker_window());
  setup.own_keys_property =
      static_cast<std::uint32_t>(XInternAtom(control, kOwnKeysProperty, False));
  Window focus = None;
  int revert = 0;
  XGetInputFocus(control, &focus, &revert);
  setup.focus_window = static_cast<std::uint32_t>(focus);
  int opcode = 0, event_base = 0, error_base = 0;
  if (XQueryExtension(control, "XInputExtension", &opcode, &event_base, &error_base) &&
      find_keyboards(control, setup)) {
    setup.device_key_press = event_base + XI_DeviceKeyPress;
    setup.xinput_opcode = opcode;
  }
  return setup;
}

Result<XRecordContext> create_context(Display* control, const RecordSetup& setup) {
  RangePtr devices(XRecordAllocRange());
  RangePtr device_keys(XRecordAllocRange());
  RangePtr markers(XRecordAllocRange());
  if (!devices || !device_keys || !markers) return fail("out of memory");
  // The focus going to another window, in order with the keys: those after it are typed there.
  devices->delivered_events.first = FocusIn;
  devices->delivered_events.last = FocusIn;
  // Each key event recorded once more costs the server a write to the hook while it sends.
  devices->device_events.first = setup.device_key_press ? ButtonPress : KeyPress;
  devices->device_events.last = MotionNotify;
  device_keys->device_events.first = static_cast<unsigned char>(setup.device_key_press);
  device_keys->device_events.last = static_cast<unsigned char>(setup.device_key_press + 1);
  XRecordClientSpec all = XRecordAllClients;
  XRecordRange* device_ranges[] = {devices.get(), device_keys.get()};
  XRecordContext context =
      XRecordCreateContext(control, 0, &all, 1, device_ranges, setup.device_key_press ? 2 : 1);
  if (!context) return fail("cannot create a record context");
  if (setup.marker_window) {
    markers->core_requests.first = X_ChangeProperty;
    markers->core_requests.last = X_ChangeProperty;
    // Its holds of the user's keyboards, in order with their keys.
    if (setup.xinput_opcode != 0) {
      markers->ext_requests.ext_major.first = static_cast<unsigned char>(setup.xinput_opcode);
      markers->ext_requests.ext_major.last = static_cast<unsigned char>(setup.xinput_opcode);
      markers->ext_requests.ext_minor.first = X_XIGrabDevice;
      markers->ext_requests.ext_minor.last = X_XIUngrabDevice;
    }
    XRecordClientSpec sender = setup.marker_window;
    XRecordRange* marker_ranges[] = {markers.get()};
    XRecordRegisterClients(control, context, 0, &sender, 1, marker_ranges, 1);
  }
  XSync(control, False);
  return context;
}

// The hook's work, its connections closed when it returns.
Status record_input(const InputHandler& handler) {
  DisplayPtr control = open_display();
  std::unique_ptr<xcb_connection_t, XcbDisconnect> data(xcb_connect(nullptr, nullptr));
  if (!control || xcb_connection_has_error(data.get()))
    return fail("cannot connect to the X display");
  auto keyboard = open_tracked_keyboard();
  if (!keyboard) return fail(keyboard.error());
  auto focus = open_focus_watch();
  if (!focus) return fail(focus.error());
  int major = 0, minor = 0;
  if (!XRecordQueryVersion(control.get(), &major, &minor))
    return fail("the X display has no RECORD extension");
  RecordSetup setup = describe_recording(control.get());
  RecordLoop loop(setup, std::move(*focus));
  publish_keyboard(*keyboard, loop);
  auto context = create_context(control.get(), setup);
  if (!context) return fail(context.error());
  {
    std::lock_guard lock(recording.mutex);
    recording.stop_requested = false;
  }
  auto cookie = xcb_record_enable_context(data.get(), *context);
  xcb_flush(data.get());
  Status status = pump(data.get(), cookie, control.get(), *context, *keyboard, loop, handler);
  // A broken connection ends the program, as one of Xlib's does.
  end_if_connection_lost(data.get());
  end_if_connection_lost(keyboard->connection.get());
  end_if_connection_lost(loop.focus.connection.get());
  set_hook_recording(false);
  {
    // Ended without a stop (a lost connection): the context may still be enabled.
    std::lock_guard lock(recording.mutex);
    if (!xcb_connection_has_error(data.get())) disable_locked();
    recording.control = nullptr;
  }
  XRecordFreeContext(control.get(), *context);
  XSync(control.get(), False);
  return status;
}

}  // namespace

void stop_input_hook() {
  std::unique_lock lock(recording.mutex);
  recording.stop_requested = true;
  disable_locked();
  // Until its connections are closed: the process may end next, and Xlib's own state
  // with it.
  recording.ended.wait_for(lock, std::chrono::seconds(10), [] { return recording.runs == 0; });
}

}  // namespace x11

Status run_input_hook(const InputHandler& handler) {
  {
    std::lock_guard lock(x11::recording.mutex);
    ++x11::recording.runs;
  }
  Status status = x11::record_input(handler);
  {
    std::lock_guard lock(x11::recording.mutex);
    --x11::recording.runs;
  }
  x11::recording.ended.notify_all();
  return status;
}

}  // namespace quorbelin::platform
