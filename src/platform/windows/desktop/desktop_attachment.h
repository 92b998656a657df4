// Puts a wallpaper window between the desktop background and the desktop icons.
#pragma once

#include <windows.h>

#include <cstdint>

#include "lib/shell.h"

namespace eg::win32 {

// The message that asks the program manager to build the worker-window layer
// behind the icons.
inline constexpr UINT spawn_worker_message = 0x052C;

// Asks the program manager for the worker-window layer, once before a set of
// attachments: each request can hold this thread, which shares its input
// with the desktop's, for up to a second. Does nothing without a desktop.
void prepare_desktop();

// Makes the built, hidden top-level `window` a child of the desktop host
// window and shows it over the monitor at (x, y) of width x height (virtual
// screen, physical pixels), without activating it. Where Progman holds the
// icon view and the host worker itself, the window becomes a layered child of
// Progman right below the icon view instead. Errors: "Progman: …",
// "SetLayeredWindowAttributes: …", "SetParent: …", "SetWindowPos: …". UI
// thread only. `prepare_desktop` comes first.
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
  RECT monitor{};  // what it was placed over (virtual screen)
};

// The spot of a window right after `attach_to_desktop` answered `attached`
// for `monitor`.
DesktopSpot spot_after_attaching(HWND window, bool attached, const RECT& monitor);

enum class SpotCheck { in_place, reordered, out_of_place };

// Whether the window is still in its spot: it exists, hangs in the visible
// desktop window that hosts wallpapers now, which contains it, covers its
// monitor exactly and, where Progman holds the icon view, sits below it and
// above the worker. When only that order is wrong it is put right here
// (`reordered`). A window shown over the desktop is out of place once a
// desktop appears that was not there when it was shown. Sends nothing but
// the reordering. UI thread.
SpotCheck check_spot(HWND window, const DesktopSpot& spot);

}  // namespace eg::win32
