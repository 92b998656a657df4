// Are all monitors covered by other programs' windows (maximised, or filling
// the monitor), so that no wallpaper can be seen?
#pragma once

#include <windows.h>

#include <vector>

namespace eg::win32 {

// Whether every monitor of `monitors` is covered by one of `covering`
// (rectangles of windows that count); false for no monitors.
bool all_covered(const std::vector<RECT>& monitors, const std::vector<RECT>& covering);

// The live question over the visible top-level windows of processes other
// than `own_process` (the wallpaper windows never count), leaving out the
// desktop's and taskbar's windows, tool windows and click-through overlays.
// Any thread; false when the monitors cannot be listed.
bool monitors_covered(DWORD own_process = GetCurrentProcessId());

}  // namespace eg::win32
