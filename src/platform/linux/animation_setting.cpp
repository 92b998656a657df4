// Reads and follows GTK's animation setting.
#include "platform/linux/animation_setting.h"

#include <gtk/gtk.h>

#include <utility>

namespace eg::gtk {

constexpr const char* setting = "gtk-enable-animations";

bool animations_off() {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return false;
  gboolean enabled = TRUE;
  g_object_get(settings, setting, &enabled, nullptr);
  return enabled == FALSE;
}

void watch_animations(std::function<void()> on_change) {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return;
  // Lives as long as the settings object, which is the program's whole life.
  auto* held = new std::function<void()>(std::move(on_change));
  g_signal_connect_data(
      settings, "notify::gtk-enable-animations",
      G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
        (*static_cast<std::function<void()>*>(data))();
      }),
      held, +[](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); },
      GConnectFlags{});
}

}  // namespace eg::gtk
