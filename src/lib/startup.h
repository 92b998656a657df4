// The start-up step the shell runs once on the UI thread when its loop is ready.
#pragma once

#include <functional>

#include "lib/shell.h"

namespace eg {

using WatcherStart = std::function<Status(Shell&)>;

// Settings, AppState, tray, then the settings window or the wallpaper windows,
// then the watcher (started through `start_watcher`).
Status start_up(Shell& shell, const WatcherStart& start_watcher);

}  // namespace eg
