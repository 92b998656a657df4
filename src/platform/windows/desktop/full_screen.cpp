// The full-screen test from the shell's notification state and the
// foreground window's rectangle.
#include "platform/windows/desktop/full_screen.h"

#include <array>
#include <string_view>

namespace eg::win32 {
namespace {

// The desktop and the taskbar cover the monitor without being an application.
bool is_desktop_or_taskbar(HWND window) {
  // With nothing in the foreground the desktop window itself can be reported.
  if (window == GetDesktopWindow()) return true;
  std::array<wchar_t, 64> name{};
  const int length = GetClassNameW(window, name.data(), static_cast<int>(name.size()));
  if (length <= 0) return false;
  const std::wstring_view class_name(name.data(), static_cast<std::size_t>(length));
  return class_name == L"Progman" || class_name == L"WorkerW" || class_name == L"Shell_TrayWnd";
}

bool covers(const RECT& window, const RECT& monitor) {
  return window.left <= monitor.left && window.top <= monitor.top &&
         window.right >= monitor.right && window.bottom >= monitor.bottom;
}

}  // namespace

bool state_means_full_screen(QUERY_USER_NOTIFICATION_STATE state) {
  return state == QUNS_BUSY || state == QUNS_RUNNING_D3D_FULL_SCREEN ||
         state == QUNS_PRESENTATION_MODE;
}

bool window_is_full_screen(HWND window) {
  if (!window || is_desktop_or_taskbar(window)) return false;
  RECT rect{};
  if (!GetWindowRect(window, &rect)) return false;
  static_assert(sizeof(MONITORINFO) == 40);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor)) return false;
  return covers(rect, monitor.rcMonitor);
}

bool full_screen_active() {
  QUERY_USER_NOTIFICATION_STATE state{};
  if (SUCCEEDED(SHQueryUserNotificationState(&state)) && state_means_full_screen(state))
    return true;
  return window_is_full_screen(GetForegroundWindow());
}

}  // namespace eg::win32
