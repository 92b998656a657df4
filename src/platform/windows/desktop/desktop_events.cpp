// The hidden window that hears desktop changes.
#include "platform/windows/desktop/desktop_events.h"

#include <wtsapi32.h>

#include "platform/windows/ui_thread.h"

namespace eg::win32 {
namespace {

constexpr wchar_t class_name[] = L"EMBERGLOW.DesktopEvents";

std::optional<std::string_view> setting_event(WPARAM wparam) {
  switch (wparam) {
    case SPI_SETDESKWALLPAPER: return "desktop picture changed";
    case SPI_SETWORKAREA: return "work area changed";
    default: return std::nullopt;
  }
}

std::optional<std::string_view> power_event(WPARAM wparam) {
  switch (wparam) {
    case PBT_APMRESUMEAUTOMATIC:
    case PBT_APMRESUMESUSPEND: return "resumed";
    default: return std::nullopt;
  }
}

std::optional<std::string_view> session_event(WPARAM wparam) {
  switch (wparam) {
    case WTS_SESSION_UNLOCK: return "session unlocked";
    case WTS_CONSOLE_CONNECT: return "console connected";
    case WTS_REMOTE_CONNECT: return "remote session connected";
    default: return std::nullopt;
  }
}

// Only an elevated process needs to open "TaskbarCreated" to Explorer, which
// runs below it; opened anyway, any lower program could send it.
bool elevated() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  TOKEN_ELEVATION elevation{};
  DWORD bytes = 0;
  const bool read =
      GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &bytes);
  CloseHandle(token);
  return read && elevation.TokenIsElevated != 0;
}

// WM_ENDSESSION can come from any program; the system's own end of the
// session is the one it also reports here.
bool system_session_ending() { return GetSystemMetrics(SM_SHUTTINGDOWN) != 0; }

}  // namespace

std::optional<std::string_view> desktop_event_of(UINT message, WPARAM wparam, LPARAM,
                                                 UINT taskbar_created) {
  if (taskbar_created != 0 && message == taskbar_created) return "taskbar created";
  switch (message) {
    case WM_DISPLAYCHANGE: return "display changed";
    case WM_DPICHANGED: return "scale changed";
    case WM_SETTINGCHANGE: return setting_event(wparam);
    case WM_POWERBROADCAST: return power_event(wparam);
    case WM_WTSSESSION_CHANGE: return session_event(wparam);
    default: return std::nullopt;
  }
}

bool DesktopEvents::start(Handler handler, MessageHook hook) {
  if (window_) return true;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = window_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = class_name;
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
  handler_ = std::move(handler);
  hook_ = std::move(hook);
  taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
  window_ = CreateWindowExW(WS_EX_TOOLWINDOW, class_name, L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                            nullptr, GetModuleHandleW(nullptr), this);
  if (!window_) return false;
  if (taskbar_created_ && elevated())
    ChangeWindowMessageFilterEx(window_, taskbar_created_, MSGFLT_ALLOW, nullptr);
  session_watched_ = WTSRegisterSessionNotification(window_, NOTIFY_FOR_THIS_SESSION);
  return true;
}

void DesktopEvents::stop() {
  if (!window_) return;
  if (session_watched_) WTSUnRegisterSessionNotification(window_);
  session_watched_ = false;
  DestroyWindow(window_);
  window_ = nullptr;
}

LRESULT CALLBACK DesktopEvents::window_proc(HWND window, UINT message, WPARAM wparam,
                                            LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<DesktopEvents*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self) {
    guarded([&] {
      if (self->hook_) self->hook_(message, wparam, lparam);
      const auto reason = desktop_event_of(message, wparam, lparam, self->taskbar_created_);
      if (reason && self->handler_) self->handler_(*reason);
    });
  }
  if (message == WM_QUERYENDSESSION || message == WM_ENDSESSION) {
    // The question only starts the last pictures; an end that is not the
    // system's counts as called off.
    const SessionEnd step = message == WM_QUERYENDSESSION       ? SessionEnd::asked
                            : wparam && system_session_ending() ? SessionEnd::ending
                                                                : SessionEnd::cancelled;
    if (self && self->session_end_) guarded([&] { self->session_end_(step); });
    return message == WM_QUERYENDSESSION ? TRUE : 0;  // the program never holds up the end
  }
  // Resume and suspend queries want TRUE; everything else its default answer.
  // Its pointer is never read: any program may send this message.
  if (message == WM_POWERBROADCAST) return TRUE;
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace eg::win32
