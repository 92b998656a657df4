// Power source and power saver over GDBus.
#include "platform/linux/power_state.h"

#include <string>

#include "platform/linux/ui_thread.h"

namespace eg::gtk {
namespace {

// Asks the system bus whether the machine runs on battery and whether the power saver profile is
// active, and reports when either may have changed. Nothing is cached: read queries the services
// on each call, and a signal only runs the stored callback without passing on its contents. The
// mutex guards the connection, and bus() relies on its caller holding it. Since on_signal does not
// take the mutex, the callback may itself call read.
struct Service {
  const char* name;
  const char* path;
  const char* interface;
};

constexpr Service upower{"org.freedesktop.UPower", "/org/freedesktop/UPower",
                         "org.freedesktop.UPower"};
// power-profiles-daemon under its newer name, then its older one (Debian 12's).
constexpr Service profiles[] = {
    {"org.freedesktop.UPower.PowerProfiles", "/org/freedesktop/UPower/PowerProfiles",
     "org.freedesktop.UPower.PowerProfiles"},
    {"net.hadess.PowerProfiles", "/net/hadess/PowerProfiles", "net.hadess.PowerProfiles"}};

// The property's value, or null when the service is absent or answers wrongly.
GVariant* read_property(GDBusConnection* bus, const Service& service, const char* property) {
  // Blocks for at most 500 ms. One read makes up to three such calls, about 1.5 s at worst, with
  // the mutex held.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, service.name, service.path, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", service.interface, property), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 500, nullptr, nullptr);
  if (!reply) return nullptr;
  GVariant* value = nullptr;
  // Unpacking gives value its own reference, so it outlives the reply and the caller must release
  // it.
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  return value;
}

bool on_battery(GDBusConnection* bus) {
  GVariant* value = read_property(bus, upower, "OnBattery");
  if (!value) return false;
  // The type is checked first because the getter may only be used on a boolean.
  const bool on =
      g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
  g_variant_unref(value);
  return on;
}

bool power_saver(GDBusConnection* bus) {
  for (const Service& service : profiles) {
    GVariant* value = read_property(bus, service, "ActiveProfile");
    if (!value) continue;
    const bool saver = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) &&
                       std::string(g_variant_get_string(value, nullptr)) == "power-saver";
    g_variant_unref(value);
    // The first service that answers decides, even when its answer is no; the older name is asked
    // only if the newer one gives nothing.
    return saver;
  }
  return false;
}

}  // namespace

PowerWatch::~PowerWatch() {
  std::lock_guard lock(mutex_);
  if (!bus_) return;
  // The subscriptions hold this object as a raw pointer, so they end before it goes.
  for (const guint id : subscriptions_) g_dbus_connection_signal_unsubscribe(bus_, id);
  g_object_unref(bus_);
}

GDBusConnection* PowerWatch::bus() {
  // A closed connection cannot be reopened, so its reference is dropped and a connection is
  // requested again.
  if (bus_ && g_dbus_connection_is_closed(bus_)) {
    g_object_unref(bus_);
    bus_ = nullptr;
  }
  if (!bus_) bus_ = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
  return bus_;
}

void PowerWatch::start(std::function<void()> on_change) {
  std::lock_guard lock(mutex_);
  // Stored before subscribing, so that the first signal already finds it.
  on_change_ = std::move(on_change);
  GDBusConnection* connection = bus();
  if (!connection) return;
  const auto subscribe = [&](const char* sender, const char* interface, const char* member,
                             const char* path) {
    // No filter on the signal's arguments: a change to another property on these paths also runs
    // the callback, and PrepareForSleep runs it both before the sleep and after the wake.
    subscriptions_.push_back(g_dbus_connection_signal_subscribe(
        connection, sender, interface, member, path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        &PowerWatch::on_signal, this, nullptr));
  };
  subscribe(upower.name, "org.freedesktop.DBus.Properties", "PropertiesChanged", upower.path);
  for (const Service& service : profiles)
    subscribe(service.name, "org.freedesktop.DBus.Properties", "PropertiesChanged", service.path);
  // After a resume the power source may differ from before the sleep.
  subscribe("org.freedesktop.login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
            "/org/freedesktop/login1");
}

void PowerWatch::on_signal(GDBusConnection*, const char*, const char*, const char*, const char*,
                           GVariant*, gpointer self) {
  guarded("power signal", [&] {
    auto* watch = static_cast<PowerWatch*>(self);
    if (watch->on_change_) watch->on_change_();
  });
}

PowerState PowerWatch::read() {
  std::lock_guard lock(mutex_);
  GDBusConnection* connection = bus();
  if (!connection) return {};
  return {on_battery(connection), power_saver(connection)};
}

}  // namespace eg::gtk
