// The monitors in the system's order, in physical pixels, with their scale.
#pragma once

#include <vector>

#include "lib/shell.h"

namespace eg::win32 {

// EnumDisplayMonitors' order; each monitor's whole rectangle (not its work
// area) and its effective DPI / 96. Physical pixels need a per-monitor DPI
// aware process (the program's manifest says so). Any thread.
Result<std::vector<Monitor>> list_monitors();

}  // namespace eg::win32
