// The page bridge as the program defines it: each window's start-up script,
// the command table the shell dispatches to, and the `open_site` command.
#pragma once

#include <string>
#include <vector>

#include "lib/settings.h"
#include "lib/shell.h"

namespace eg {

enum class PageMode { wallpaper, picker };
enum class Playback { playing, paused };

// "window.EG_INIT = " + the start-up record as compact JSON + ";".
std::string init_script(const Settings& settings, PageMode mode, Playback playback);

// Opens origin + path in the browser; "bad path" unless the path starts with
// "/" and holds no "//" (so it can never name another host).
Status open_site(Shell& app, const std::string& path);

// `wall_data`, `apply_wallpaper` and `open_site`.
std::vector<Command> command_table();

}  // namespace eg
