// The full-screen test from the shell's notification state and the
// foreground window's visible frame.
#include "platform/windows/desktop/full_screen.h"

#include <dwmapi.h>

#include <array>
#include <string_view>

#include "platform/windows/desktop/covered_monitors.h"
#include "platform/windows/win32_text.h"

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

// A maximised or framed window is an ordinary window covering its monitor:
// that pauses its own monitor's page (the covered rule), not every page.
bool is_framed_or_zoomed(HWND window) {
  const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
  return IsZoomed(window) || (style & WS_CAPTION) == WS_CAPTION || (style & WS_THICKFRAME);
}

// The window rectangle includes invisible resize borders; the compositor
// knows the frame the user sees.
bool visible_frame(HWND window, RECT& frame) {
  if (SUCCEEDED(DwmGetWindowAttribute(window, DWMWA_EXTENDED_FRAME_BOUNDS, &frame, sizeof frame)) &&
      frame.right > frame.left && frame.bottom > frame.top) {
    return true;
  }
  return GetWindowRect(window, &frame) != 0;
}

bool covers(const RECT& window, const RECT& monitor) {
  return window.left <= monitor.left && window.top <= monitor.top &&
         window.right >= monitor.right && window.bottom >= monitor.bottom;
}

}  // namespace

NotificationState notification_state(HRESULT* result) {
  QUERY_USER_NOTIFICATION_STATE state{};
  const HRESULT answer = SHQueryUserNotificationState(&state);
  if (result) *result = answer;
  if (FAILED(answer)) return std::nullopt;
  return state;
}

bool state_means_full_screen(QUERY_USER_NOTIFICATION_STATE state) {
  return state == QUNS_RUNNING_D3D_FULL_SCREEN || state == QUNS_PRESENTATION_MODE;
}

bool window_is_full_screen(HWND window) {
  if (!window || !IsWindow(window) || is_desktop_or_taskbar(window) || is_see_through(window) ||
      is_framed_or_zoomed(window)) {
    return false;
  }
  RECT frame{};
  if (!visible_frame(window, frame)) return false;
  static_assert(sizeof(MONITORINFO) == 40);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor)) return false;
  return covers(frame, monitor.rcMonitor);
}

FullScreenFinding find_full_screen(NotificationState state, HWND foreground) {
  if (state && state_means_full_screen(*state)) return {true, foreground};
  if (window_is_full_screen(foreground)) return {true, foreground};
  return {};
}

FullScreenFinding find_full_screen(NotificationState state) {
  return find_full_screen(state, GetForegroundWindow());
}

std::string executable_name(HWND window) {
  DWORD process_id = 0;
  if (!window || !GetWindowThreadProcessId(window, &process_id) || process_id == 0) return {};
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
  if (!process) return {};
  std::array<wchar_t, 1024> path{};
  DWORD length = static_cast<DWORD>(path.size());
  const BOOL read = QueryFullProcessImageNameW(process, 0, path.data(), &length);
  CloseHandle(process);
  if (!read) return {};
  std::wstring_view name(path.data(), length);
  if (const auto slash = name.find_last_of(L"\\/"); slash != std::wstring_view::npos)
    name.remove_prefix(slash + 1);
  return to_utf8(name);
}

}  // namespace eg::win32
