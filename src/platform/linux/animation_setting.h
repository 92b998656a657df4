// GTK's "gtk-enable-animations" setting: the desktop's switch for less motion
// (GNOME's "Animations" under Accessibility, and the same key on other GTK
// desktops through their settings daemon).
#pragma once

#include <functional>

namespace eg::gtk {

// True when the setting is off. GTK thread; false before GTK is up.
bool animations_off();

// GTK thread, once: `on_change` runs there whenever the setting changes.
void watch_animations(std::function<void()> on_change);

}  // namespace eg::gtk
