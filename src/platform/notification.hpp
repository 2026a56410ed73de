#pragma once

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

/// Shows a desktop notification; an error says why it could not be shown.
Status show_notification(const Notification& notification);

}  // namespace quorbelin::platform
