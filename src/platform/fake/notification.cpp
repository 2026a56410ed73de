/*
 * Stands in for the desktop notification service in memory: `show_notification` records each
 * notification it accepts, and the fake functions let tests read that record, make showing fail,
 * or make the service hang. A hung call waits on `released` until its reply timeout or until
 * `set_notifications_hang(false)` wakes it, and `waiting` counts the calls blocked there
 * meanwhile.
 */
#include <condition_variable>
#include <mutex>

#include "platform/fake/notification_fake.hpp"

namespace quorbelin::platform {
namespace {

struct Shown {
  std::mutex lock;
  std::condition_variable released;
  std::vector<Notification> notifications;
  bool fail = false;
  bool hang = false;
  std::size_t waiting = 0;
};

Shown& shown() {
  static Shown instance;
  return instance;
}

}  // namespace

Status show_notification(const Notification& notification,
                         std::chrono::milliseconds reply_timeout) {
  std::unique_lock guard(shown().lock);
  // A hung service answers nothing: the caller gets its time-out, unless the hang ends first.
  ++shown().waiting;
  // `wait_for` releases the lock while blocked, so a test can lift the hang or read `waiting`
  // meanwhile; with `hang` false the predicate holds at once and nothing waits.
  bool answered = shown().released.wait_for(guard, reply_timeout, [] { return !shown().hang; });
  --shown().waiting;
  if (!answered) return fail("no answer from the notification service");
  // The failure setting is checked only after the hang, so a hung and failing service still makes
  // the caller wait first.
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

std::size_t waiting_notifications() {
  std::lock_guard guard(shown().lock);
  return shown().waiting;
}

void set_notifications_hang(bool hang) {
  {
    std::lock_guard guard(shown().lock);
    shown().hang = hang;
  }
  shown().released.notify_all();
}

}  // namespace fake
}  // namespace quorbelin::platform
