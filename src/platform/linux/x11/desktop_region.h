// How much of each monitor still shows the desktop under a stack of windows,
// with cairo's exact region arithmetic.
#pragma once

#include <cstdint>
#include <vector>

#include "base/geometry.h"

namespace eg::gtk {

// The area of `monitor` that none of `windows` covers.
std::int64_t desktop_area_shown(const Rect& monitor, const std::vector<Rect>& windows);

// One entry per monitor: true when the windows leave less than 2 % of it.
std::vector<bool> covered_monitors_of(const std::vector<Rect>& monitors,
                                      const std::vector<Rect>& windows);

}  // namespace eg::gtk
