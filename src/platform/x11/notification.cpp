#include "platform/notification.hpp"

#include <libnotify/notify.h>

#include <memory>
#include <mutex>

namespace quorbelin::platform {
namespace {

// libnotify keeps one process-wide D-Bus proxy; calls from several threads take turns.
std::mutex notify_lock;

struct GObjectUnref {
  void operator()(NotifyNotification* notification) const { g_object_unref(notification); }
};

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};

}  // namespace

Status show_notification(const Notification& notification) {
  std::lock_guard guard(notify_lock);
  if (!notify_is_initted() && !notify_init(notification.app_name.c_str()))
    return fail("the notification service cannot be reached");
  notify_set_app_name(notification.app_name.c_str());
  std::unique_ptr<NotifyNotification, GObjectUnref> shown(notify_notification_new(
      notification.title.c_str(), notification.body.c_str(),
      notification.icon_path.empty() ? nullptr : notification.icon_path.c_str()));
  if (!shown) return fail("cannot make a notification");
  notify_notification_set_app_name(shown.get(), notification.app_name.c_str());
  notify_notification_set_timeout(shown.get(), notification.timeout_ms);
  GError* raw_error = nullptr;
  bool ok = notify_notification_show(shown.get(), &raw_error);
  std::unique_ptr<GError, ErrorFree> error(raw_error);
  if (!ok) return fail(error ? error->message : "the notification was not shown");
  return {};
}

}  // namespace quorbelin::platform
