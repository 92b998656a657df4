// The page commands the program offers through the bridge.
#pragma once

#include <string>
#include <vector>

#include "lib/shell.h"

namespace eg {

// `wall_data`, `apply_wallpaper`, `open_site` and the pages' notices.
std::vector<Command> command_table();

// The work behind `wall_data`. Blocking: resolves the cache root (the shell's
// cache folder + "wall"; the shell's error text when it has none) and runs
// fetch_wall_data there. Run it on a blocking-pool thread. Throws (a worker
// fault) only when the HTTPS client could not be built; the caller turns that
// into the worker-failure text.
Result<Json> wall_data(Shell& shell, const std::string& path);

}  // namespace eg
