// The program's start-up step.
#include "lib/startup.h"

#include <memory>

#include "lib/app_state.h"
#include "lib/settings.h"
#include "lib/settings_window.h"
#include "lib/tray.h"
#include "lib/walls.h"

namespace eg {

Status start_up(Shell& app, const WatcherStart& start_watcher) {
  // A state registered earlier stays; the registry hands back the one in use.
  app.manage(std::make_shared<AppState>(load_settings(app)));
  if (auto tray = build_tray(app); !tray) return tray;

  const auto state = app.state<AppState>();
  if (state->settings.get().sid) {
    create_walls(app);
  } else {
    show_settings_window(app);
  }
  return start_watcher(app);
}

}  // namespace eg
