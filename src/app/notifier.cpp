#include "app/notifier.hpp"

#include <mutex>
#include <optional>
#include <system_error>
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

// The worker's queue, empty until a worker has started.
struct NotificationQueue {
  std::mutex lock;
  std::optional<Sender<platform::Notification>> sender;
};

// Starts the worker unless it runs; a thread the system refuses fails this post only, and
// the next post tries again.
Status start_worker(NotificationQueue& queue) {
  if (queue.sender) return {};
  auto [sender, receiver] = make_channel<platform::Notification>();
  try {
    std::thread(show_in_order, std::move(receiver)).detach();
  } catch (const std::system_error& error) {
    return fail(std::string("no worker thread: ") + error.what());
  }
  queue.sender = std::move(sender);
  return {};
}

}  // namespace

void post_notification(platform::Notification notification) {
  // Never destroyed: the detached worker waits on it for the life of the process.
  static auto* queue = new NotificationQueue;
  std::lock_guard guard(queue->lock);
  if (Status started = start_worker(*queue); !started) {
    debug_log("Notification dropped: " + notification.title + ": " + started.error());
    return;
  }
  queue->sender->send(std::move(notification));
}

}  // namespace quorbelin
