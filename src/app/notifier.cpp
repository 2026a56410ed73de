#include "app/notifier.hpp"

#include <thread>

#include "base/channel.hpp"
#include "base/debug_log.hpp"

namespace quorbelin {
namespace {

void show_in_order(Receiver<platform::Notification> queue) {
  while (auto notification = queue.recv()) {
    auto shown = platform::show_notification(*notification, notification_reply_timeout);
    if (!shown) debug_log("Notification dropped: " + notification->title + ": " + shown.error());
  }
}

const Sender<platform::Notification>& notification_queue() {
  // Never destroyed: the detached worker waits on it for the life of the process.
  static const auto* queue = [] {
    auto [sender, receiver] = make_channel<platform::Notification>();
    std::thread(show_in_order, std::move(receiver)).detach();
    return new Sender<platform::Notification>(std::move(sender));
  }();
  return *queue;
}

}  // namespace

void post_notification(platform::Notification notification) {
  notification_queue().send(std::move(notification));
}

}  // namespace quorbelin
