// Lock state from WM_WTSSESSION_CHANGE.
#include "platform/windows/session_lock.h"

#include <wtsapi32.h>

namespace eg::win32 {

bool SessionLock::watch(HWND window) {
  if (!WTSRegisterSessionNotification(window, NOTIFY_FOR_THIS_SESSION)) return false;
  window_ = window;
  return true;
}

void SessionLock::stop() {
  if (window_) WTSUnRegisterSessionNotification(window_);
  window_ = nullptr;
}

bool SessionLock::on_message(UINT message, WPARAM change) {
  if (message != WM_WTSSESSION_CHANGE) return false;
  if (change == WTS_SESSION_LOCK) locked_ = true;
  if (change == WTS_SESSION_UNLOCK) locked_ = false;
  if (change == WTS_REMOTE_CONNECT) remote_ = 1;
  if (change == WTS_CONSOLE_CONNECT) remote_ = 0;
  return true;
}

bool SessionLock::remote() const {
  const int heard = remote_;
  if (heard != unknown) return heard == 1;
  return GetSystemMetrics(SM_REMOTESESSION) != 0;
}

}  // namespace eg::win32
