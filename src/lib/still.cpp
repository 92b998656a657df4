// The still wallpaper's switch and the system setting behind it.
#include "lib/still.h"

#include <utility>

#include "base/json.h"
#include "lib/shell.h"

namespace eg {
namespace {

// Sent to every page: only wallpaper pages listen, and a page that loads later
// reads the same from its start-up record.
void tell_pages(Shell& shell, Motion was, Motion now) {
  if (was != now) (void)shell.emit("wall:still", Json(now == Motion::still));
}

}  // namespace

Motion motion_in_force(const AppState& state, const Settings& settings) {
  return settings.still || state.animations_off.get() ? Motion::still : Motion::moving;
}

void toggle_still(Shell& shell) {
  const auto state = shell.state<AppState>();
  if (!state) return;
  Settings before;
  // Saved under the lock so that file writes follow the order of the changes.
  const Settings after = state->settings.with([&shell, &before](Settings& settings) {
    before = settings;
    settings.still = !settings.still;
    save_settings(shell, settings);
    return settings;
  });
  if (const auto item = state->still_item.get()) (void)item->set_checked(after.still);
  tell_pages(shell, motion_in_force(*state, before), motion_in_force(*state, after));
}

void follow_system_motion(Shell& shell) {
  const auto state = shell.state<AppState>();
  if (!state) return;
  const Settings settings = state->settings.get();
  const Motion was = motion_in_force(*state, settings);
  state->animations_off.set(shell.animations_off());
  tell_pages(shell, was, motion_in_force(*state, settings));
}

}  // namespace eg
