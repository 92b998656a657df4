// The wallpaper windows: one borderless page window per monitor, behind the
// desktop icons, and the monitor layout they were made for.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/app_state.h"
#include "lib/shell.h"

namespace eg {

// "wall-<n>" for monitor n; any label with the "wall-" prefix is a wallpaper window.
std::string wall_label(std::size_t index);
bool is_wall_label(std::string_view label);
// The monitor index of a wallpaper window's label; absent for other labels.
std::optional<std::size_t> wall_index(std::string_view label);
bool has_wall_windows(const Shell& shell);

// True once a pro has been chosen, or while wallpaper windows exist: then a
// changed desktop or monitor layout calls for a rebuild.
bool wallpaper_wanted(const Shell& shell, const AppState& state);

// Every monitor's rectangle in the shell's order; empty when the shell cannot list them.
std::vector<Rect> monitor_rects(const Shell& shell);

// What a rebuild does while the desktop has no windows to attach to: show the
// wallpaper over the desktop at once (a session without a desktop shell), or
// keep it hidden for a while (the desktop is being made anew).
enum class DesktopWait { none, up_to_limit };
inline constexpr std::chrono::seconds desktop_wait_limit{30};

// How long a check waits before another rebuild when the last one came
// `rebuilds_in_a_row` rebuilds ago without a calm minute: a desktop that keeps
// taking the windows must not reload the pages every cycle.
std::chrono::seconds rebuild_wait(int rebuilds_in_a_row);

// Destroys every wallpaper window and builds one per monitor now present. UI thread.
void create_walls(Shell& shell, DesktopWait wait = DesktopWait::none);

// Posts `create_walls` to the UI thread without waiting for it.
Status post_create_walls(Shell& shell);

// UI thread. Looks after the windows of the last rebuild: when one was
// destroyed by someone else or is no longer in the desktop behind the icons,
// all are rebuilt; windows waiting for the desktop are attached once it is
// back, or shown over the desktop when it stays away past the limit.
void check_walls(Shell& shell,
                 std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

// Posts `check_walls` to the UI thread without waiting for it.
Status post_check_walls(Shell& shell);

}  // namespace eg
