// The program's start-up step.
#include "lib/startup.h"

#include <memory>

#include "lib/app_state.h"
#include "lib/settings.h"
#include "lib/settings_window.h"
#include "lib/still.h"
#include "lib/tray.h"
#include "lib/walls.h"

namespace eg {

Status start_up(Shell& shell, const WatcherStart& start_watcher) {
  // A state registered earlier stays; the registry hands back the one in use.
  shell.log_event(LogKind::start, "EMBERGLOW " EMBERGLOW_VERSION);
  shell.manage(std::make_shared<AppState>(load_settings(shell)));
  follow_system_motion(shell);  // before any page reads its start-up record
  if (auto tray = build_tray(shell); !tray) return tray;

  const auto state = shell.state<AppState>();
  if (state->settings.get().sid) {
    create_walls(shell);
  } else {
    show_settings_window(shell);
  }
  return start_watcher(shell);
}

}  // namespace eg
