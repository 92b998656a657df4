// Desktop attachment: finds the worker window behind the desktop icons and
// re-parents a wallpaper window into it.
#include "platform/windows/desktop_attachment.h"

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

}  // namespace

Status attach_to_desktop(HWND window, std::int32_t x, std::int32_t y, std::uint32_t width,
                         std::uint32_t height) {
  // FindWindowW leaves the last error alone when nothing matches.
  SetLastError(0);
  HWND progman = FindWindowW(L"Progman", nullptr);
  if (!progman) return std::unexpected(failure("Progman", "no desktop window of that class"));

  ask_for_worker_layer(progman);
  HWND host = desktop_host(progman);

  SetLastError(0);
  if (!SetParent(window, host)) return std::unexpected(failure("SetParent"));

  // The host's client area begins at the virtual screen's top-left corner.
  const int left = GetSystemMetrics(SM_XVIRTUALSCREEN);
  const int top = GetSystemMetrics(SM_YVIRTUALSCREEN);
  SetLastError(0);
  if (!SetWindowPos(window, nullptr, x - left, y - top, static_cast<int>(width),
                    static_cast<int>(height), SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW))
    return std::unexpected(failure("SetWindowPos"));
  return {};
}

}  // namespace eg::win32
