// Stand-in power services on the system bus (DBUS_SYSTEM_BUS_ADDRESS points at
// the test's own bus):
//   fake_power <state-file>
// Owns org.freedesktop.UPower (OnBattery) and net.hadess.PowerProfiles
// (ActiveProfile). The file holds "<0|1> <profile>"; a change of it is
// announced with PropertiesChanged, as the real services do.
#include <gio/gio.h>

#include <fstream>
#include <string>

namespace {

// Mirrors a small state file onto two D-Bus services. A timer reads the file again, compares it
// with the state held in memory and sends a signal for each property that changed, while property
// reads are answered from memory and never from the file. The first read comes before the objects
// are registered, so even the earliest client gets the file's values.
const char* const upower_xml = R"(<node>
  <interface name="org.freedesktop.UPower">
    <property name="OnBattery" type="b" access="read"/>
  </interface>
</node>)";
const char* const profiles_xml = R"(<node>
  <interface name="net.hadess.PowerProfiles">
    <property name="ActiveProfile" type="s" access="readwrite"/>
  </interface>
</node>)";

struct State {
  bool on_battery = false;
  std::string profile = "balanced";
  bool operator==(const State&) const = default;
};

std::string state_file;
State current;
GDBusConnection* bus = nullptr;

// Both fields must parse for the battery flag to count: "1 power-saver" gives true and
// "power-saver", while an empty or missing file gives the defaults, false and "balanced".
State read_state() {
  std::ifstream in(state_file);
  State state;
  int battery = 0;
  if (in >> battery >> state.profile) state.on_battery = battery == 1;
  return state;
}

// Serves both interfaces. Any name but OnBattery gets the profile, which is enough as the XML
// declares just these two properties.
GVariant* get_property(GDBusConnection*, const char*, const char*, const char*,
                       const char* property, GError**, gpointer) {
  if (g_strcmp0(property, "OnBattery") == 0) return g_variant_new_boolean(current.on_battery);
  return g_variant_new_string(current.profile.c_str());
}

// The null destination broadcasts the signal, and the last null pointer stands for an empty list
// of invalidated properties.
void announce(const char* path, const char* interface, const char* property, GVariant* value) {
  GVariantBuilder changed;
  g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&changed, "{sv}", property, value);
  g_dbus_connection_emit_signal(bus, nullptr, path, "org.freedesktop.DBus.Properties",
                                "PropertiesChanged",
                                g_variant_new("(sa{sv}as)", interface, &changed, nullptr), nullptr);
}

gboolean poll_file(gpointer) {
  const State next = read_state();
  if (next == current) return G_SOURCE_CONTINUE;
  const State before = current;
  // Stored before the signals go out, so a client that reads the property in answer to one gets
  // the new value.
  current = next;
  if (before.on_battery != next.on_battery)
    announce("/org/freedesktop/UPower", "org.freedesktop.UPower", "OnBattery",
             g_variant_new_boolean(next.on_battery));
  if (before.profile != next.profile)
    announce("/net/hadess/PowerProfiles", "net.hadess.PowerProfiles", "ActiveProfile",
             g_variant_new_string(next.profile.c_str()));
  return G_SOURCE_CONTINUE;
}

void serve(const char* xml, const char* path, const char* name) {
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, nullptr);
  static const GDBusInterfaceVTable vtable = {nullptr, get_property, nullptr, {}};
  g_dbus_connection_register_object(bus, path, info->interfaces[0], &vtable, nullptr, nullptr,
                                    nullptr);
  // The name is requested after the object is registered, so whoever sees the name appear finds
  // the object there.
  g_bus_own_name_on_connection(bus, name, G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr, nullptr,
                               nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  state_file = argv[1];
  current = read_state();
  bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
  if (!bus) return 1;
  serve(upower_xml, "/org/freedesktop/UPower", "org.freedesktop.UPower");
  serve(profiles_xml, "/net/hadess/PowerProfiles", "net.hadess.PowerProfiles");
  g_timeout_add(100, poll_file, nullptr);
  // Nothing quits this loop: the process serves until it is killed.
  g_main_loop_run(g_main_loop_new(nullptr, FALSE));
  return 0;
}
