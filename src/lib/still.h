// The still wallpaper: the user's own ask (the tray's "Still picture", kept in
// the settings) or the system's animations switched off make every page draw
// each round once, whole, instead of playing it.
#pragma once

#include "lib/app_state.h"
#include "lib/init_script.h"
#include "lib/settings.h"

namespace eg {

class Shell;

// What the pages are to show, from the settings and the system's setting last read.
Motion motion_in_force(const AppState& state, const Settings& settings);

// The tray item: flips the user's ask, saves it, sets the check mark and tells
// the pages when that changes what they show. UI thread.
void toggle_still(Shell& shell);

// Reads the system's animation setting again (at start-up, and whenever the
// shell reports a change) and tells the pages when that changes what they show.
// UI thread.
void follow_system_motion(Shell& shell);

}  // namespace eg
