// Short synchronous D-Bus calls per question: the watcher asks every two
// seconds from its own thread, and GDBus connections are shared and thread-safe.
// A name nobody owns answers at once, so asking every kind of screen saver
// costs little.
#include "platform/linux/session_lock.h"

#include "platform/linux/ui_thread.h"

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

struct ScreenSaver {
  const char* name;
  const char* path;
  const char* interface;
};

// GNOME Shell's lock screen answers under its own name; the public GNOME name
// is a helper started on demand (never by us) that forwards to it, and on
// GNOME the freedesktop name only takes inhibitions.
constexpr ScreenSaver screen_savers[] = {
    {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver"},
    {"org.gnome.Shell.ScreenShield", "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver"},
    {"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver"},
};

bool screen_saver_active(const ScreenSaver& saver) {
  GVariant* reply = call(G_BUS_TYPE_SESSION, saver.name, saver.path, saver.interface, "GetActive",
                         nullptr, G_VARIANT_TYPE("(b)"));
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

bool session_locked() {
  for (const ScreenSaver& saver : screen_savers) {
    if (screen_saver_active(saver)) return true;
  }
  return logind_locked_hint();
}

SessionLockWatch::~SessionLockWatch() {
  if (!bus_) return;
  for (const guint id : subscriptions_) {
    if (id) g_dbus_connection_signal_unsubscribe(bus_, id);
  }
  g_object_unref(bus_);
}

void SessionLockWatch::start(std::function<void()> on_change) {
  on_change_ = std::move(on_change);
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus_) return;
  // From any sender: a signal only makes the watcher ask the services again.
  const std::array<const char*, 2> interfaces = {"org.freedesktop.ScreenSaver",
                                                 "org.gnome.ScreenSaver"};
  static_assert(interfaces.size() == std::tuple_size_v<decltype(subscriptions_)>);
  for (std::size_t i = 0; i < interfaces.size(); ++i) {
    subscriptions_[i] = g_dbus_connection_signal_subscribe(
        bus_, nullptr, interfaces[i], "ActiveChanged", nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        +[](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
            gpointer self) {
          guarded("screen saver signal", [self] {
            const auto& changed = static_cast<SessionLockWatch*>(self)->on_change_;
            if (changed) changed();
          });
        },
        this, nullptr);
  }
}

}  // namespace eg::gtk
