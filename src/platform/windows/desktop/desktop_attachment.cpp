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

// Moves and sizes `window` over the monitor and shows it. A child is placed
// in its parent's client coordinates, whose origin need not be the virtual
// screen's corner.
Status place_over_monitor(HWND window, HWND insert_after, UINT flags, std::int32_t x,
                          std::int32_t y, std::uint32_t width, std::uint32_t height) {
  POINT origin{x, y};
  MapWindowPoints(nullptr, GetAncestor(window, GA_PARENT), &origin, 1);
  SetLastError(0);
  if (!SetWindowPos(window, insert_after, origin.x, origin.y, static_cast<int>(width),
                    static_cast<int>(height), flags | SWP_NOACTIVATE | SWP_SHOWWINDOW))
    return std::unexpected(failure("SetWindowPos"));
  return {};
}

// A window becomes a child with the child style set first, as SetParent
// asks; the old style comes back when the parent cannot be set.
Status become_child_of(HWND window, HWND parent) {
  const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
  SetWindowLongPtrW(window, GWL_STYLE, (style & ~LONG_PTR(WS_POPUP)) | WS_CHILD);
  SetLastError(0);
  if (SetParent(window, parent)) return {};
  const std::string error = failure("SetParent");
  SetWindowLongPtrW(window, GWL_STYLE, style);
  return std::unexpected(error);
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
  if (auto child = become_child_of(window, progman); !child) return child;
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

bool contains(const RECT& outer, const RECT& inner) {
  return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
         outer.bottom >= inner.bottom;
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

void prepare_desktop() {
  HWND progman = FindWindowW(L"Progman", nullptr);
  if (!progman) return;
  // Both results are ignored: an unanswered request still leaves Progman or
  // an older worker window to attach to.
  DWORD_PTR result = 0;
  SendMessageTimeoutW(progman, spawn_worker_message, 0x0D, 1, SMTO_NORMAL, message_timeout_ms,
                      &result);
  SendMessageTimeoutW(progman, spawn_worker_message, 0, 0, SMTO_NORMAL, message_timeout_ms,
                      &result);
}

DesktopSpot spot_after_attaching(HWND window, bool attached, const RECT& monitor) {
  if (attached) return {GetAncestor(window, GA_PARENT), true, monitor};
  return {nullptr, desktop_ready(), monitor};
}

SpotCheck check_spot(HWND window, const DesktopSpot& spot) {
  if (!IsWindow(window)) return SpotCheck::out_of_place;
  // Shown over the desktop: in place as long as no new desktop could take it.
  if (!spot.host) {
    return spot.desktop_was_ready || !desktop_ready() ? SpotCheck::in_place
                                                      : SpotCheck::out_of_place;
  }
  if (GetAncestor(window, GA_PARENT) != spot.host || !IsWindowVisible(spot.host))
    return SpotCheck::out_of_place;
  // A host that was moved, resized or shrunk takes the wallpaper off its monitor.
  RECT rect{}, host{};
  if (!GetWindowRect(window, &rect) || !EqualRect(&rect, &spot.monitor) ||
      !GetWindowRect(spot.host, &host) || !contains(host, rect)) {
    return SpotCheck::out_of_place;
  }
  HWND progman = FindWindowW(L"Progman", nullptr);
  if (!progman) return SpotCheck::out_of_place;
  const auto desktop = icons_in_progman(progman);
  if (!desktop) {
    return spot.host == desktop_host(progman) ? SpotCheck::in_place : SpotCheck::out_of_place;
  }
  if (spot.host != progman) return SpotCheck::out_of_place;
  // Between the icon view and the worker that paints the still picture; a
  // worker made anew above it would hide it. Only the order is wrong then:
  // put it right where it is rather than build every page again.
  if (sits_below(window, desktop->icon_view) && sits_below(desktop->worker, window))
    return SpotCheck::in_place;
  SetWindowPos(window, desktop->icon_view, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  SetWindowPos(desktop->worker, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  return SpotCheck::reordered;
}

Status attach_to_desktop(HWND window, std::int32_t x, std::int32_t y, std::uint32_t width,
                         std::uint32_t height) {
  // FindWindowW leaves the last error alone when nothing matches.
  SetLastError(0);
  HWND progman = FindWindowW(L"Progman", nullptr);
  if (!progman) return std::unexpected(failure("Progman", "no desktop window of that class"));

  if (const auto desktop = icons_in_progman(progman))
    return attach_below_icon_view(window, progman, *desktop, x, y, width, height);

  if (auto child = become_child_of(window, desktop_host(progman)); !child) return child;
  return place_over_monitor(window, nullptr, SWP_NOZORDER, x, y, width, height);
}

}  // namespace eg::win32
