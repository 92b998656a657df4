// The covered test: top-level windows against their monitors.
#include "platform/windows/covered_monitors.h"

#include <dwmapi.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

namespace eg::win32 {
namespace {

bool is_shell_window(HWND window) {
  std::array<wchar_t, 64> name{};
  const int length = GetClassNameW(window, name.data(), static_cast<int>(name.size()));
  if (length <= 0) return false;
  const std::wstring_view class_name(name.data(), static_cast<std::size_t>(length));
  return class_name == L"Progman" || class_name == L"WorkerW" || class_name == L"Shell_TrayWnd";
}

// Windows hidden by the system (other virtual desktops, suspended apps) stay
// "visible" but are cloaked.
bool is_cloaked(HWND window) {
  DWORD cloaked = 0;
  return SUCCEEDED(DwmGetWindowAttribute(window, DWMWA_CLOAKED, &cloaked, sizeof cloaked)) &&
         cloaked != 0;
}

// Overlays (game, GPU and recording overlays, some chat programs) fill a
// monitor yet let the desktop show through or take no clicks: they hide
// nothing. A layered window hides what is below only when it is drawn with
// full constant alpha and no colour key; one drawn with per-pixel alpha has
// no attributes to read and counts as see-through.
bool is_see_through(HWND window) {
  const LONG_PTR ex_style = GetWindowLongPtrW(window, GWL_EXSTYLE);
  if (ex_style & (WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW)) return true;
  if (!(ex_style & WS_EX_LAYERED)) return false;
  COLORREF key = 0;
  BYTE alpha = 255;
  DWORD flags = 0;
  if (!GetLayeredWindowAttributes(window, &key, &alpha, &flags)) return true;
  return (flags & LWA_COLORKEY) || ((flags & LWA_ALPHA) && alpha < 255);
}

bool covers(const RECT& window, const RECT& monitor) {
  return window.left <= monitor.left && window.top <= monitor.top &&
         window.right >= monitor.right && window.bottom >= monitor.bottom;
}

BOOL CALLBACK add_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM list) {
  reinterpret_cast<std::vector<HMONITOR>*>(list)->push_back(monitor);
  return TRUE;
}

}  // namespace

bool window_covers_its_monitor(HWND window, DWORD ignored) {
  if (!IsWindowVisible(window) || IsIconic(window) || is_shell_window(window) ||
      is_cloaked(window) || is_see_through(window)) {
    return false;
  }
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process == ignored) return false;
  if (IsZoomed(window)) return true;
  RECT rect{};
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  return GetWindowRect(window, &rect) &&
         GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor) &&
         covers(rect, monitor.rcMonitor);
}

bool monitors_covered(DWORD ignored) {
  std::vector<HMONITOR> monitors;
  if (!EnumDisplayMonitors(nullptr, nullptr, add_monitor, reinterpret_cast<LPARAM>(&monitors)) ||
      monitors.empty()) {
    return false;
  }
  struct Walk {
    DWORD ignored;
    std::vector<HMONITOR> covered;
  } walk{ignored, {}};
  // EnumWindows gives the top-level windows from the top of the z-order down.
  auto visit = [](HWND window, LPARAM data) -> BOOL {
    auto* seen = reinterpret_cast<Walk*>(data);
    if (window_covers_its_monitor(window, seen->ignored)) {
      seen->covered.push_back(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST));
    }
    return TRUE;
  };
  EnumWindows(visit, reinterpret_cast<LPARAM>(&walk));
  const auto& covered = walk.covered;
  return std::all_of(monitors.begin(), monitors.end(), [&](HMONITOR m) {
    return std::find(covered.begin(), covered.end(), m) != covered.end();
  });
}

}  // namespace eg::win32
