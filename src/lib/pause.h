// The user pause, the automatic pause (nobody can see the wallpaper) and the
// watcher thread that keeps that pause and the monitor layout up to date.
#pragma once

#include "lib/app_state.h"
#include "lib/init_script.h"
#include "lib/shell.h"

namespace eg {

// The user pause from `settings`, else the automatic pause.
Playback pause_in_force(AppState& state, const Settings& settings);

// Tells every page the pause in force and sets the tray's pause text. Any thread.
void sync_pause(Shell& shell);

// Flips the user pause, saves it, then `sync_pause`. UI thread.
void toggle_pause(Shell& shell);

// One watcher cycle without its sleep: full-screen pause, then the layout check.
// True when nobody can see the wallpaper: a full-screen application has the
// foreground, the session is locked, or every monitor is covered.
bool wallpaper_unseen(Shell& shell);

void watch_cycle(Shell& shell);

// The watcher's routine: a cycle every 2 seconds, for the life of the process.
[[noreturn]] void watch_loop(Shell& shell);

// Starts `watch_loop` on a detached thread of its own.
Status start_watcher(Shell& shell);

}  // namespace eg
