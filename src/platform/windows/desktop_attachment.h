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

}  // namespace eg::win32
