// The full-screen test: does a full-screen application have the foreground?
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <optional>
#include <string>

namespace eg::win32 {

// The shell's user notification state; none when the question failed. The
// call's own answer goes to `result` when given.
using NotificationState = std::optional<QUERY_USER_NOTIFICATION_STATE>;
NotificationState notification_state(HRESULT* result = nullptr);

// The notification states in which the shell itself says a full-screen
// application or a presentation is running, whatever the foreground window.
bool state_means_full_screen(QUERY_USER_NOTIFICATION_STATE state);

// Whether `window`, taken as the foreground window, is a full-screen
// application: not the desktop or the taskbar, not see-through, not maximised
// and without caption or sizing frame, and its visible frame covering its
// monitor's whole rectangle.
bool window_is_full_screen(HWND window);

// What the test found: whether a full-screen application has the foreground,
// and the foreground window when it does.
struct FullScreenFinding {
  bool active = false;
  HWND window = nullptr;
};

// The test for a given notification state and foreground window. "Busy" is
// also reported while a see-through overlay fills an empty desktop, so it
// counts only when the foreground window agrees.
FullScreenFinding find_full_screen(NotificationState state, HWND foreground);

// The test with `state` and the foreground window of this moment.
FullScreenFinding find_full_screen(NotificationState state);
inline bool full_screen_active() { return find_full_screen(notification_state()).active; }

// The file name of the executable that owns `window` ("game.exe"); empty when
// it cannot be read.
std::string executable_name(HWND window);

}  // namespace eg::win32
