#pragma once
// Control of the fake desktop notifications for tests.

#include <cstddef>
#include <vector>

#include "platform/notification.hpp"

namespace quorbelin::platform::fake {

/// Every notification shown so far, oldest first.
std::vector<Notification> shown_notifications();
/// Forgets the notifications shown so far.
void clear_notifications();
/// Makes later notifications fail to show (they are then not recorded).
void set_notifications_fail(bool fail);
/// Makes the service hang: a notification waits for the caller's reply time-out and fails,
/// unless the hang is lifted before, when it is shown.
void set_notifications_hang(bool hang);
/// How many notifications are waiting for the hung service right now.
std::size_t waiting_notifications();

}  // namespace quorbelin::platform::fake
