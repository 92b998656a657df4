// The full-screen test: does a full-screen application have the foreground?
#pragma once

#include <windows.h>
#include <shellapi.h>

namespace eg::win32 {

// The notification states in which the shell itself says a full-screen
// application or a presentation is running.
bool state_means_full_screen(QUERY_USER_NOTIFICATION_STATE state);

// Whether `window`, taken as the foreground window, is a full-screen
// application: not part of the desktop or the taskbar, and covering its
// monitor's whole rectangle.
bool window_is_full_screen(HWND window);

// The shell's notification state first, then the foreground window.
bool full_screen_active();

}  // namespace eg::win32
