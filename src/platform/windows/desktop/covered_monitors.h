// Which monitors are covered by application windows, so that nobody can see
// the wallpaper behind them?
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "base/geometry.h"

namespace eg::win32 {

// Whether `window` lets what lies below it show or takes no clicks: overlays
// (game, GPU and recording overlays, some chat programs) fill a monitor yet
// hide nothing. Click-through, tool windows and layered see-through windows.
bool is_see_through(HWND window);

// Whether `window` hides what lies below it: a visible, not cloaked, not
// minimised top-level window that is neither click-through, a tool window,
// nor layered see-through. The desktop's own windows never do, nor windows
// of the process `ignored` (the program's own wallpaper windows, when they
// had to be shown over the desktop). The taskbar does: beside a maximised
// window it hides the rest of the monitor.
bool window_hides_desktop(HWND window, DWORD ignored);

// The area of `monitor` that none of `windows` covers, with GDI regions.
std::int64_t desktop_area_shown(const RECT& monitor, const std::vector<RECT>& windows);

// One entry per monitor: true when the top-level windows that hide the
// desktop leave less than 2 % of it.
std::vector<bool> covered_monitors(const std::vector<Rect>& monitors,
                                   DWORD ignored = GetCurrentProcessId());

}  // namespace eg::win32
