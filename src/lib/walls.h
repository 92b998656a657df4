// The wallpaper windows: one borderless page window per monitor, behind the
// desktop icons, and the monitor layout they were made for.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "lib/app_state.h"
#include "lib/shell.h"

namespace eg {

// "wall-<n>" for monitor n; any label with the "wall-" prefix is a wallpaper window.
std::string wall_label(std::size_t index);
bool is_wall_label(std::string_view label);
bool has_wall_windows(const Shell& shell);

// True once a pro has been chosen, or while wallpaper windows exist: then a
// changed desktop or monitor layout calls for a rebuild.
bool wallpaper_wanted(const Shell& shell, const AppState& state);

// Every monitor's rectangle in the shell's order; empty when the shell cannot list them.
std::vector<Rect> monitor_rects(const Shell& shell);

// Destroys every wallpaper window and builds one per monitor now present. UI thread.
void create_walls(Shell& shell);

// Posts `create_walls` to the UI thread without waiting for it.
Status post_create_walls(Shell& shell);

// The desktop's windows were made anew: rebuilds the wallpaper windows in the
// new ones when a wallpaper is wanted. Its old windows may be gone already,
// destroyed with the desktop window they hung in. UI thread.
void rebuild_walls_for_new_desktop(Shell& shell);

}  // namespace eg
