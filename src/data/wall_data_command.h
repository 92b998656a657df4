// The work behind the page command `wall_data`, given the application handle.
#pragma once

#include <string>

#include "lib/shell.h"

namespace eg {

// Blocking: resolves the cache root (the shell's cache folder + "wall"; the
// shell's error text when it has none) and runs fetch_wall_data there. Run it
// on a blocking-pool thread. Throws (a worker fault) only when the HTTPS client
// could not be built; the caller turns that into the worker-failure text.
Result<Json> wall_data(Shell& app, const std::string& path);

}  // namespace eg
