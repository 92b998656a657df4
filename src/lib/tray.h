// The tray icon, its menu and the menu's commands.
#pragma once

#include <string>

#include "lib/shell.h"

namespace eg {

// Builds the menu and the icon, keeping the pause and start-at-login items in
// `AppState`. Any creation failure is returned: the program needs its tray.
Status build_tray(Shell& shell);

// The menu handler; `login_item` is the "autostart" check item. UI thread.
void on_menu_event(Shell& shell, const std::string& id, MenuItem& login_item);

// Flips start at login and sets the check mark to what the facility then reports.
void toggle_start_at_login(Shell& shell, MenuItem& login_item);

}  // namespace eg
