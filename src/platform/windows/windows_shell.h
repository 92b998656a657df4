// The Windows window shell: one Win32 message loop, the tray icon, single
// instance, start at login, the opener and page windows around a web engine.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/shell.h"

namespace eg {

// One tray menu entry as it was shown; separators are left out.
struct ShownMenuItem {
  std::string id;
  std::string text;
  bool checked = false;
};

// What a test build adds to the shell; the product adds nothing.
struct ShellExtras {
  // Called with the menu as it opens, each time.
  std::function<void(const std::vector<ShownMenuItem>& items)> on_tray_menu;
  // Called with the reason each time the system's news asks for a check of
  // the wallpaper windows (UI thread).
  std::function<void(const std::string& reason)> on_desktop_event;
};

// Defined by the program's build: no extras, or the test hooks.
ShellExtras shell_extras();

// A shell for this process; its command line and working folder are what a
// second launch hands to the first instance.
std::unique_ptr<Shell> make_windows_shell(ShellExtras extras = {});

}  // namespace eg
