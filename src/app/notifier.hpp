#pragma once
// Desktop notifications leave their caller at once: one worker thread shows them in the order
// posted, each waiting only a short time for the notification service, so a stopped or slow
// service delays nothing but the notifications themselves.

#include <chrono>

#include "platform/notification.hpp"

namespace quorbelin {

/// How long the worker waits for the service to take one notification before dropping it.
inline constexpr std::chrono::milliseconds notification_reply_timeout{2000};

/// Queues a notification for the worker, which starts on first use; never blocks. One that the
/// service does not take is dropped with a debug line.
void post_notification(platform::Notification notification);

}  // namespace quorbelin
