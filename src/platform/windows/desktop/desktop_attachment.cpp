// Desktop attachment: finds where the desktop keeps the layer behind its icons
// and re-parents a wallpaper window there. Two trees exist: the classic one
// (the icon view in a top-level worker window, the host worker after it) and
// the one of Windows 11 24H2 and later (icon view and host worker both
// children of Progman). The tree decides, never the Windows version.
#include "platform/windows/desktop/desktop_attachment.h"

#include <optional>
#include <string>

#include "platform/windows/win32_text.h"

namespace eg::win32 {
namespace {

constexpr UINT message_timeout_ms = 1000;

// Both results are ignored: an unanswered request still leaves Progman or an
// older worker window to attach to.
void ask_for_worker_layer(HWND progman) {
  DWORD_PTR result = 0;
  SendMessageTimeoutW(progman, spawn_worker_message, 0x0D, 1, SMTO_NORMAL, message_timeout_ms,
                      &result);
  SendMessageTimeoutW(progman, spawn_worker_message, 0, 0, SMTO_NORMAL, message_timeout_ms,
                      &result);
}

// The worker window right after a top-level window that holds the icon view.
// Every window is visited, so the last match in enumeration order wins.
BOOL CALLBACK note_worker_after_icon_view(HWND window, LPARAM found) {
  if (FindWindowExW(window, nullptr, L"SHELLDLL_DefView", nullptr)) {
    if (HWND worker = FindWindowExW(nullptr, window, L"WorkerW", nullptr))
      *reinterpret_cast<HWND*>(found) = worker;
  }
  return TRUE;
}

HWND desktop_host(HWND progman) {
  HWND worker = nullptr;
  EnumWindows(note_worker_after_icon_view, reinterpret_cast<LPARAM>(&worker));
  if (!worker) worker = FindWindowExW(progman, nullptr, L"WorkerW", nullptr);
  return worker ? worker : progman;
}

std::string failure(std::string_view step, std::string_view when_unset = "unknown error") {
  return std::string(step) + ": " + last_error_description(when_unset);
}

// Progman's own icon view and worker, present together only in the newer tree.
struct IconsInProgman {
  HWND icon_view;
  HWND worker;
};

std::optional<IconsInProgman> icons_in_progman(HWND progman) {
  HWND view = FindWindowExW(progman, nullptr, L"SHELLDLL_DefView", nullptr);
  HWND worker = FindWindowExW(progman, nullptr, L"WorkerW", nullptr);
  if (!view || !worker) return std::nullopt;
  return IconsInProgman{view, worker};
}

// Moves and sizes `window` over the monitor inside its parent, whose client
// area begins at the virtual screen's top-left corner, and shows it.
Status place_over_monitor(HWND window, HWND insert_after, UINT flags, std::int32_t x,
                          std::int32_t y, std::uint32_t width, std::uint32_t height) {
  const int left = GetSystemMetrics(SM_XVIRTUALSCREEN);
  const int top = GetSystemMetrics(SM_YVIRTUALSCREEN);
  SetLastError(0);
  if (!SetWindowPos(window, insert_after, x - left, y - top, static_cast<int>(width),
                    static_cast<int>(height), flags | SWP_NOACTIVATE | SWP_SHOWWINDOW))
    return std::unexpected(failure("SetWindowPos"));
  return {};
}

// The newer tree draws Progman's children through composition: only a
// layered child shows there (opaque, alpha 255), right below the icon view,
// with the worker that paints the still wallpaper below every wallpaper
// window (the bottom, so several monitors' windows all stay above it).
Status attach_below_icon_view(HWND window, HWND progman, const IconsInProgman& desktop,
                              std::int32_t x, std::int32_t y, std::uint32_t width,
                              std::uint32_t height) {
  SetWindowLongPtrW(window, GWL_EXSTYLE, GetWindowLongPtrW(window, GWL_EXSTYLE) | WS_EX_LAYERED);
  SetLastError(0);
  if (!SetLayeredWindowAttributes(window, 0, 255, LWA_ALPHA))
    return std::unexpected(failure("SetLayeredWindowAttributes"));
  SetLastError(0);
  if (!SetParent(window, progman)) return std::unexpected(failure("SetParent"));
  if (auto placed = place_over_monitor(window, desktop.icon_view, 0, x, y, width, height); !placed)
    return placed;
  SetWindowPos(desktop.worker, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  return {};
}

// Any top-level window holding the icon view (the classic tree after 0x052C).
BOOL CALLBACK note_icon_view_holder(HWND window, LPARAM found) {
  if (!FindWindowExW(window, nullptr, L"SHELLDLL_DefView", nullptr)) return TRUE;
  *reinterpret_cast<bool*>(found) = true;
  return FALSE;
}

bool sits_below(HWND window, HWND above) {
  for (HWND w = GetWindow(above, GW_HWNDNEXT); w; w = GetWindow(w, GW_HWNDNEXT)) {
    if (w == window) return true;
  }
  return false;
}

}  // namespace

bool desktop_ready() {
  HWND progman = FindWindowW(L"Progman", nullptr);
  if (!progman) return false;
  if (FindWindowExW(progman, nullptr, L"SHELLDLL_DefView", nullptr)) return true;
  bool found = false;
  EnumWindows(note_icon_view_holder, reinterpret_cast<LPARAM>(&found));
  return found;
}

DesktopSpot spot_after_attaching(HWND window, bool attached) {
  if (attached) return {GetAncestor(window, GA_PARENT), true};
  return {nullptr, desktop_ready()};
}

bool still_in_spot(HWND window, const DesktopSpot& spot) {
  if (!IsWindow(window)) return false;
  // Shown over the desktop: in place as long as no new desktop could take it.
  if (!spot.host) return spot.desktop_was_ready || !desktop_ready();
  if (GetAncestor(window, GA_PARENT) != spot.host) return false;
  HWND progman = FindWindowW(L"Progman", nullptr);
  if (!progman) return false;
  // Between the icon view and the worker that paints the still picture; a
  // worker made anew above it would hide it.
  if (const auto desktop = icons_in_progman(progman))
    return spot.host == progman && sits_below(window, desktop->icon_view) &&
           sits_below(desktop->worker, window);
  return spot.host == desktop_host(progman);
}

Status attach_to_desktop(HWND window, std::int32_t x, std::int32_t y, std::uint32_t width,
                         std::uint32_t height) {
  // FindWindowW leaves the last error alone when nothing matches.
  SetLastError(0);
  HWND progman = FindWindowW(L"Progman", nullptr);
  if (!progman) return std::unexpected(failure("Progman", "no desktop window of that class"));

  ask_for_worker_layer(progman);
  if (const auto desktop = icons_in_progman(progman))
    return attach_below_icon_view(window, progman, *desktop, x, y, width, height);

  HWND host = desktop_host(progman);
  SetLastError(0);
  if (!SetParent(window, host)) return std::unexpected(failure("SetParent"));
  return place_over_monitor(window, nullptr, SWP_NOZORDER, x, y, width, height);
}

}  // namespace eg::win32
