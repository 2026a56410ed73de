#pragma once

#include <chrono>
#include <string>

#include "base/result.hpp"

namespace quorbelin::platform {

/// A desktop (toast) notification.
struct Notification {
  std::string title;
  std::string body;
  std::string icon_path;  ///< absolute path of an image file; empty for none.
  std::string app_name;
  int timeout_ms = 6000;  ///< how long it stays on screen.
};

/// Shows a desktop notification, waiting at most `reply_timeout` for the notification service
/// to take it; an error says why it was not shown (no service, or no answer in time).
Status show_notification(const Notification& notification, std::chrono::milliseconds reply_timeout);

}  // namespace quorbelin::platform
