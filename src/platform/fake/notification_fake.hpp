#pragma once
// Control of the fake desktop notifications for tests.

#include <vector>

#include "platform/notification.hpp"

namespace quorbelin::platform::fake {

/// Every notification shown so far, oldest first.
std::vector<Notification> shown_notifications();
/// Forgets the notifications shown so far.
void clear_notifications();
/// Makes later notifications fail to show (they are then not recorded).
void set_notifications_fail(bool fail);

}  // namespace quorbelin::platform::fake
