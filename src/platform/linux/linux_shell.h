// The Linux window shell: GTK 3, WebKitGTK 4.1 and an Ayatana AppIndicator on X11.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <gio/gio.h>

#include "lib/shell.h"
#include "platform/linux/web/packed_assets.h"

namespace eg::gtk {
class WebWindows;
}

namespace eg {

// What a test build adds to the shell; the product adds nothing.
struct ShellExtras {
  bool page_console_to_stdout = false;
  // Runs in every page after the bridge and before the page's own scripts.
  std::string page_probe;
  // Runs once on the GTK thread when the application has started.
  std::function<void(GApplication* app, gtk::WebWindows& windows)> on_startup;
  // Told each step from a window event to a page's pause ("event", "look",
  // "session", "full screen", "cover", "emit", "sent"), on the thread that
  // takes it, for the latency figures.
  std::function<void(const char* step)> on_step;
};

// Defined by the program's build: no extras, or the test hooks.
ShellExtras shell_extras();

// `argv` is what a second launch hands to the first instance.
std::unique_ptr<Shell> make_linux_shell(int argc, char** argv, PackedAssets assets,
                                        ShellExtras extras = {});

}  // namespace eg
