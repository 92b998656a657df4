// Puts a wallpaper window between the desktop background and the desktop icons.
#pragma once

#include <windows.h>

#include <cstdint>

#include "lib/shell.h"

namespace eg::win32 {

// The message that asks the program manager to build the worker-window layer
// behind the icons.
inline constexpr UINT spawn_worker_message = 0x052C;

// Makes the built, hidden top-level `window` a child of the desktop host
// window and shows it over the monitor at (x, y) of width x height (virtual
// screen, physical pixels), without activating it. Where Progman holds the
// icon view and the host worker itself, the window becomes a layered child of
// Progman right below the icon view instead. Errors: "Progman: …",
// "SetLayeredWindowAttributes: …", "SetParent: …", "SetWindowPos: …". UI
// thread only.
Status attach_to_desktop(HWND window, std::int32_t x, std::int32_t y, std::uint32_t width,
                         std::uint32_t height);

// Whether the desktop has Progman and its icon view now, the windows an
// attachment needs. Sends nothing, so it never waits on Explorer.
bool desktop_ready();

// Where a wallpaper window went: the desktop window it hangs in, or none when
// it was shown over the desktop instead (and whether a desktop was there then).
struct DesktopSpot {
  HWND host = nullptr;
  bool desktop_was_ready = false;
};

// The spot of a window right after `attach_to_desktop` answered `attached`.
DesktopSpot spot_after_attaching(HWND window, bool attached);

// Whether the window is still in its spot: it exists, hangs in the desktop
// window that hosts wallpapers now and, where Progman holds the icon view,
// sits below it. A window shown over the desktop is out of place once a
// desktop appears that was not there when it was shown. Sends nothing.
bool still_in_spot(HWND window, const DesktopSpot& spot);

}  // namespace eg::win32
