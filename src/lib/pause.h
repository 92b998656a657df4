// The user pause, the automatic pauses (nobody can see a page, the power
// saver) and the watcher thread that keeps them and the monitor layout up to date.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "lib/app_state.h"
#include "lib/init_script.h"
#include "lib/shell.h"

namespace eg {

// The frame rate a wallpaper page draws at on battery (`full_frame_rate` on mains).
inline constexpr int battery_frame_rate = 15;

// The pause in force for every page: the user pause, or a reason that holds
// for all of them (full screen, locked, remote session, power saver).
Playback pause_in_force(AppState& state, const Settings& settings);
// The pause in force for the page on monitor `monitor`: the above, or that
// monitor covered.
Playback pause_in_force(AppState& state, const Settings& settings, std::size_t monitor);

int frame_rate(const Sight& sight);

// The pause line's next text for the log, when the pause text `text` ("user",
// "full-screen", "covered wall-1", ..., "" for none) differs from the one
// last logged and has held for a second; every look calls it.
std::optional<std::string> settle_pause_line(PauseLine& line, const std::string& text,
                                             std::chrono::steady_clock::time_point now);

// The reason the tray shows for the pause in force; none under the user pause
// (the pause item says that) and while every page plays.
PauseReason shown_reason(const Settings& settings, const Sight& sight);

// Tells every wallpaper page its pause in force and sets the tray's pause
// text and reason line. Any thread.
void sync_pause(Shell& shell);

// Flips the user pause, saves it, then `sync_pause`. UI thread.
void toggle_pause(Shell& shell);

// One look at the screen and the power state: the reasons that pause every
// page (cheapest first), else the covered monitors.
Sight look(Shell& shell);

// One watcher cycle without its sleep: the look, and on `full` cycles the
// layout check too. Each page is told only what changed for it.
enum class CycleKind { full, sight_only };
void watch_cycle(Shell& shell, CycleKind kind = CycleKind::full);

// Asks the watcher to look now rather than at the end of its period. Any thread.
void wake_watcher(Shell& shell);

// The watcher's routine: a cycle every 2 seconds, sooner when woken, for the
// life of the process.
[[noreturn]] void watch_loop(Shell& shell);

// Starts `watch_loop` on a detached thread of its own.
Status start_watcher(Shell& shell);

}  // namespace eg
