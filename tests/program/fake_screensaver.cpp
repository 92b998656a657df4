// A stand-in screen saver on the session bus for desktop tests:
//   fake_screensaver <state-file>
// Owns org.freedesktop.ScreenSaver; GetActive answers true while the file
// holds "1".
#include <gio/gio.h>

#include <fstream>
#include <string>

namespace {

// Answers GetActive on the session bus from a state file, which is read anew for each call, so a
// test changes the answer just by rewriting the file. No signal is sent on a change.
const char* const interface_xml = R"(<node>
  <interface name="org.freedesktop.ScreenSaver">
    <method name="GetActive"><arg type="b" direction="out"/></method>
  </interface>
</node>)";

std::string state_file;

// Reading into a string skips white space, so "1" with a line break counts as active. "10", an
// empty file and a missing file all answer false.
void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant*,
             GDBusMethodInvocation* invocation, gpointer) {
  std::ifstream in(state_file);
  std::string state;
  in >> state;
  if (g_strcmp0(method, "GetActive") == 0) {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", state == "1"));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  state_file = argv[1];
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(interface_xml, nullptr);
  static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return 1;
  // Registered before the name is requested, so a client that sees the name can call GetActive at
  // once.
  g_dbus_connection_register_object(bus, "/org/freedesktop/ScreenSaver", info->interfaces[0],
                                    &vtable, nullptr, nullptr, nullptr);
  g_bus_own_name_on_connection(bus, "org.freedesktop.ScreenSaver", G_BUS_NAME_OWNER_FLAGS_NONE,
                               nullptr, nullptr, nullptr, nullptr);
  g_main_loop_run(g_main_loop_new(nullptr, FALSE));
  return 0;
}
