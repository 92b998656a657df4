// Is every monitor covered by application windows, so that nobody can see the
// wallpaper behind them?
#pragma once

#include <windows.h>

namespace eg::win32 {

// Whether `window` hides its monitor's wallpaper: a visible, not cloaked, not
// minimised top-level window that is maximised or covers the monitor, and is
// neither click-through, a tool window, nor layered see-through. The
// desktop's and the taskbar's windows never do, nor windows of the process
// `ignored` (the program's own wallpaper windows, when they had to be shown
// over the desktop).
bool window_covers_its_monitor(HWND window, DWORD ignored);

// Walks the top-level windows in z-order; true when every monitor has one
// that covers it.
bool monitors_covered(DWORD ignored = GetCurrentProcessId());

}  // namespace eg::win32
