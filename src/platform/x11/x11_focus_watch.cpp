#include "platform/x11/x11_focus_watch.hpp"

#include <cstdlib>

namespace quorbelin::platform::x11 {
namespace {

void watch_focus_of(xcb_connection_t* connection, xcb_window_t window) {
  const std::uint32_t mask = XCB_EVENT_MASK_FOCUS_CHANGE;
  // Unchecked: a window gone meanwhile answers with an error event, read and dropped.
  xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &mask);
}

}  // namespace

Result<FocusWatch> open_focus_watch() {
  FocusWatch watch;
  watch.connection.reset(xcb_connect(nullptr, nullptr));
  xcb_connection_t* connection = watch.connection.get();
  if (xcb_connection_has_error(connection)) return fail("cannot connect to the X display");
  watch.root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  // Asked for before the tree is read, so that no window created in between goes unseen.
  const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(connection, watch.root, XCB_CW_EVENT_MASK, &mask);
  xcb_query_tree_reply_t* tree =
      xcb_query_tree_reply(connection, xcb_query_tree(connection, watch.root), nullptr);
  if (!tree) return fail("cannot read the X display's windows");
  const xcb_window_t* children = xcb_query_tree_children(tree);
  for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
    watch_focus_of(connection, children[i]);
  std::free(tree);
  xcb_flush(connection);
  return watch;
}

int focus_watch_fd(const FocusWatch& watch) {
  return xcb_get_file_descriptor(watch.connection.get());
}

bool take_focus_watch_events(FocusWatch& watch) {
  xcb_connection_t* connection = watch.connection.get();
  bool asked = false;
  while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
    if ((event->response_type & 0x7f) == XCB_CREATE_NOTIFY) {
      const auto* created = reinterpret_cast<xcb_create_notify_event_t*>(event);
      if (created->parent == watch.root) {
        watch_focus_of(connection, created->window);
        asked = true;
      }
    }
    std::free(event);
  }
  if (asked) xcb_flush(connection);
  return !xcb_connection_has_error(connection);
}

}  // namespace quorbelin::platform::x11
