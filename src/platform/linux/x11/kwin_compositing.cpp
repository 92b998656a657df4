// KWin's compositor state over the session bus: one property read at start,
// then its switch signal.
#include "platform/linux/x11/kwin_compositing.h"

namespace eg::gtk {
namespace {

// Keeps a cached answer on whether KWin composites, held in active_, which stays empty until KWin
// replies or signals. start() subscribes to the switch signal and then reads the property once;
// from then on on_toggled() overwrites the cached value and passes the change on through the
// stored callback.
constexpr const char* kwin_name = "org.kde.KWin";
constexpr const char* compositor_path = "/Compositor";
constexpr const char* compositing_interface = "org.kde.kwin.Compositing";

}  // namespace

KwinCompositing::~KwinCompositing() {
  // The subscription carries a raw pointer to this object, so it has to end before the object
  // does, and while the bus reference is still held.
  if (bus_ && subscription_) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
  if (bus_) g_object_unref(bus_);
}

void KwinCompositing::start(std::function<void()> on_switch) {
  if (bus_) return;
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus_) return;
  on_switch_ = std::move(on_switch);
  // Subscribing comes before the read, so a switch that happens between the two still arrives as a
  // signal and corrects the value read.
  subscription_ = g_dbus_connection_signal_subscribe(
      bus_, kwin_name, compositing_interface, "compositingToggled", compositor_path, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, on_toggled, this, nullptr);
  // Never starts KWin; elsewhere the bus answers at once that nobody has the name.
  GVariant* reply = g_dbus_connection_call_sync(
      bus_, kwin_name, compositor_path, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", compositing_interface, "active"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, nullptr);
  // No owner, an error or a second without an answer leaves active_ empty; the subscription stays,
  // so a later signal can still fill it.
  if (!reply) return;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) active_ = g_variant_get_boolean(value);
  g_variant_unref(value);
  g_variant_unref(reply);
}

void KwinCompositing::on_toggled(GDBusConnection*, const char*, const char*, const char*,
                                 const char*, GVariant* parameters, gpointer data) {
  auto* self = static_cast<KwinCompositing*>(data);
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
  gboolean active = FALSE;
  g_variant_get(parameters, "(b)", &active);
  self->active_ = active != FALSE;
  if (self->on_switch_) self->on_switch_();
}

}  // namespace eg::gtk
