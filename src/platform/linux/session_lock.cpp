// Two short synchronous D-Bus calls per question: the watcher asks every two
// seconds from its own thread, and GDBus connections are shared and thread-safe.
#include "platform/linux/session_lock.h"

#include <gio/gio.h>

namespace eg::gtk {
namespace {

// A stuck service must not hold the watcher for long.
constexpr int call_timeout_ms = 500;

// The reply of one call, or nullptr; the service is never started for it.
GVariant* call(GBusType bus_type, const char* name, const char* path, const char* interface,
               const char* method, GVariant* parameters, const GVariantType* reply_type) {
  GDBusConnection* bus = g_bus_get_sync(bus_type, nullptr, nullptr);
  if (!bus) {
    if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
    return nullptr;
  }
  GVariant* reply = g_dbus_connection_call_sync(bus, name, path, interface, method, parameters,
                                                reply_type, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                call_timeout_ms, nullptr, nullptr);
  g_object_unref(bus);
  return reply;
}

bool screen_saver_active() {
  GVariant* reply =
      call(G_BUS_TYPE_SESSION, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
           "org.freedesktop.ScreenSaver", "GetActive", nullptr, G_VARIANT_TYPE("(b)"));
  if (!reply) return false;
  gboolean active = FALSE;
  g_variant_get(reply, "(b)", &active);
  g_variant_unref(reply);
  return active;
}

bool logind_locked_hint() {
  GVariant* reply = call(
      G_BUS_TYPE_SYSTEM, "org.freedesktop.login1", "/org/freedesktop/login1/session/auto",
      "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.freedesktop.login1.Session", "LockedHint"), G_VARIANT_TYPE("(v)"));
  if (!reply) return false;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  const bool locked =
      g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
  g_variant_unref(value);
  g_variant_unref(reply);
  return locked;
}

}  // namespace

bool session_locked() { return screen_saver_active() || logind_locked_hint(); }

}  // namespace eg::gtk
