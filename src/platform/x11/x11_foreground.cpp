// The foreground window's process: the window manager's _NET_ACTIVE_WINDOW, its
// _NET_WM_PID, or the X-Resource extension's client pid when a client does not set one.

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foreground.hpp"
#include "platform/process_name.hpp"
#include "platform/x11/x11_display.hpp"
#include "platform/x11/x11_keyboard.hpp"

namespace quorbelin::platform {
namespace {

struct FreeDeleter {
  void operator()(void* pointer) const { std::free(pointer); }
};

// xcb reports errors as values, so a window that vanished between two requests costs
// nothing; Xlib is used only for X-Resource, whose query raises no error for a window
// without a client.
struct ForegroundConnection {
  std::unique_ptr<xcb_connection_t, x11::XcbDisconnect> connection;
  xcb_window_t root = 0;
  xcb_atom_t active_window = 0;
  xcb_atom_t wm_pid = 0;
  x11::DisplayPtr resource_display;
};

xcb_atom_t intern(xcb_connection_t* connection, const char* name) {
  auto cookie = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
  std::unique_ptr<xcb_intern_atom_reply_t, FreeDeleter> reply(
      xcb_intern_atom_reply(connection, cookie, nullptr));
  return reply ? reply->atom : 0;
}

// Connects on first use and again after the connection broke.
ForegroundConnection* foreground_connection() {
  static ForegroundConnection state;
  if (state.connection && !xcb_connection_has_error(state.connection.get())) return &state;
  int screen_number = 0;
  state.connection.reset(xcb_connect(nullptr, &screen_number));
  auto* connection = state.connection.get();
  if (xcb_connection_has_error(connection)) return nullptr;
  auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; i < screen_number && screens.rem; ++i) xcb_screen_next(&screens);
  if (!screens.rem) return nullptr;
  state.root = screens.data->root;
  state.active_window = intern(connection, "_NET_ACTIVE_WINDOW");
  state.wm_pid = intern(connection, "_NET_WM_PID");
  return &state;
}

std::optional<std::uint32_t> cardinal_property(ForegroundConnection& state, xcb_window_t window,
                                               xcb_atom_t property, xcb_atom_t type) {
  auto* connection = state.connection.get();
  auto cookie = xcb_get_property(connection, 0, window, property, type, 0, 1);
  std::unique_ptr<xcb_get_property_reply_t, FreeDeleter> reply(
      xcb_get_property_reply(connection, cookie, nullptr));
  if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
    return std::nullopt;
  return *static_cast<std::uint32_t*>(xcb_get_property_value(reply.get()));
}

std::uint32_t client_pid(ForegroundConnection& state, xcb_window_t window) {
  if (!state.resource_display) state.resource_display = x11::open_display();
  Display* display = state.resource_display.get();
  int event_base = 0, error_base = 0;
  if (!display || !XResQueryExtension(display, &event_base, &error_base)) return 0;
  XResClientIdSpec spec{window, XRES_CLIENT_ID_PID_MASK};
  long count = 0;
  XResClientIdValue* values = nullptr;
  if (XResQueryClientIds(display, 1, &spec, &count, &values) != Success) return 0;
  std::uint32_t pid = 0;
  for (long i = 0; i < count && pid == 0; ++i) {
    auto found = XResGetClientPid(&values[i]);
    if (found > 0) pid = static_cast<std::uint32_t>(found);
  }
  XResClientIdsDestroy(count, values);
  return pid;
}

std::uint32_t window_pid(ForegroundConnection& state, xcb_window_t window) {
  if (auto pid = cardinal_property(state, window, state.wm_pid, XCB_ATOM_CARDINAL); pid && *pid)
    return *pid;
  return client_pid(state, window);
}

std::mutex foreground_mutex;

}  // namespace

ForegroundProcess foreground_process() {
  std::lock_guard lock(foreground_mutex);
  ForegroundProcess result;
  ForegroundConnection* state = foreground_connection();
  if (!state) return result;
  auto window = cardinal_property(*state, state->root, state->active_window, XCB_ATOM_WINDOW);
  if (!window || *window == 0) return result;
  result.process_id = window_pid(*state, *window);
  if (result.process_id != 0)
    result.exe_name = process_executable_name("/proc/" + std::to_string(result.process_id));
  return result;
}

}  // namespace quorbelin::platform
