// Monitors hidden behind maximised or monitor-filling windows.
#include "platform/windows/covered_monitors.h"

#include <algorithm>
#include <string_view>

namespace eg::win32 {
namespace {

bool contains(const RECT& outer, const RECT& inner) {
  return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
         outer.bottom >= inner.bottom;
}

bool is_shell_window(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  const std::wstring_view cls = name;
  return cls == L"Progman" || cls == L"WorkerW" || cls == L"Shell_TrayWnd" ||
         cls == L"Shell_SecondaryTrayWnd";
}

struct Search {
  DWORD own_process;
  std::vector<RECT> covering;
};

BOOL CALLBACK add_window(HWND window, LPARAM data) {
  auto& search = *reinterpret_cast<Search*>(data);
  if (!IsWindowVisible(window) || IsIconic(window) || is_shell_window(window)) return TRUE;
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid == search.own_process) return TRUE;
  const auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
  if (ex_style & (WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT)) return TRUE;
  if (IsZoomed(window)) {
    // A maximised window covers its monitor even though its frame hangs over the edge.
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info)) {
      search.covering.push_back(info.rcMonitor);
    }
    return TRUE;
  }
  RECT rect{};
  if (GetWindowRect(window, &rect)) search.covering.push_back(rect);
  return TRUE;
}

BOOL CALLBACK add_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (GetMonitorInfoW(monitor, &info)) {
    reinterpret_cast<std::vector<RECT>*>(data)->push_back(info.rcMonitor);
  }
  return TRUE;
}

}  // namespace

bool all_covered(const std::vector<RECT>& monitors, const std::vector<RECT>& covering) {
  if (monitors.empty()) return false;
  return std::all_of(monitors.begin(), monitors.end(), [&](const RECT& monitor) {
    return std::any_of(covering.begin(), covering.end(),
                       [&](const RECT& window) { return contains(window, monitor); });
  });
}

bool monitors_covered(DWORD own_process) {
  std::vector<RECT> monitors;
  if (!EnumDisplayMonitors(nullptr, nullptr, add_monitor, reinterpret_cast<LPARAM>(&monitors))) {
    return false;
  }
  Search search{own_process, {}};
  EnumWindows(add_window, reinterpret_cast<LPARAM>(&search));
  return all_covered(monitors, search.covering);
}

}  // namespace eg::win32
