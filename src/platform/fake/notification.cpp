#include <mutex>

#include "platform/fake/notification_fake.hpp"

namespace quorbelin::platform {
namespace {

struct Shown {
  std::mutex lock;
  std::vector<Notification> notifications;
  bool fail = false;
};

Shown& shown() {
  static Shown instance;
  return instance;
}

}  // namespace

Status show_notification(const Notification& notification) {
  std::lock_guard guard(shown().lock);
  if (shown().fail) return fail("no notification service");
  shown().notifications.push_back(notification);
  return {};
}

namespace fake {

std::vector<Notification> shown_notifications() {
  std::lock_guard guard(shown().lock);
  return shown().notifications;
}

void clear_notifications() {
  std::lock_guard guard(shown().lock);
  shown().notifications.clear();
}

void set_notifications_fail(bool fail) {
  std::lock_guard guard(shown().lock);
  shown().fail = fail;
}

}  // namespace fake
}  // namespace quorbelin::platform
