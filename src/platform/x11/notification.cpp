#include "platform/notification.hpp"

// The freedesktop notification service is called over D-Bus directly rather than through a
// client library, because the call must give up after the caller's time-out: a service that
// is stopped or stalled would otherwise hold the caller for D-Bus's default 25 seconds.

#include <gio/gio.h>

#include <memory>

namespace quorbelin::platform {
namespace {

struct ObjectUnref {
  void operator()(void* object) const { g_object_unref(object); }
};

struct VariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};

using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

std::string error_text(const ErrorPtr& error, const char* otherwise) {
  return error ? error->message : otherwise;
}

}  // namespace

Status show_notification(const Notification& notification,
                         std::chrono::milliseconds reply_timeout) {
  GError* raw_error = nullptr;
  // The process-wide session bus connection; GDBus serves calls on it from any thread.
  std::unique_ptr<GDBusConnection, ObjectUnref> bus(
      g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
  ErrorPtr bus_error(raw_error);
  if (!bus) return fail(error_text(bus_error, "the session bus cannot be reached"));

  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  GVariant* arguments =
      g_variant_new("(susssasa{sv}i)", notification.app_name.c_str(), 0u,
                    notification.icon_path.c_str(), notification.title.c_str(),
                    notification.body.c_str(), &actions, &hints, notification.timeout_ms);
  raw_error = nullptr;
  std::unique_ptr<GVariant, VariantUnref> reply(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
      "org.freedesktop.Notifications", "Notify", arguments, G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, static_cast<int>(reply_timeout.count()), nullptr, &raw_error));
  ErrorPtr call_error(raw_error);
  if (!reply) return fail(error_text(call_error, "the notification was not shown"));
  return {};
}

}  // namespace quorbelin::platform
