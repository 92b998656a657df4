// Is the session locked, and is it shown on a remote desktop? Windows tells
// the window that registered for session notifications; nothing is polled.
#pragma once

#include <windows.h>

#include <atomic>

namespace eg::win32 {

class SessionLock {
 public:
  // Asks for lock and unlock messages to `window` (UI thread); false when the
  // system refuses, and the session then counts as never locked.
  bool watch(HWND window);
  void stop();

  // The window's message handler passes every message here; true when it was
  // a session change (handled).
  bool on_message(UINT message, WPARAM change);

  bool locked() const { return locked_; }  // any thread
  // Any thread: the last remote or console connect heard, else the system's
  // answer for the session as it started.
  bool remote() const;

 private:
  static constexpr int unknown = -1;
  HWND window_ = nullptr;
  std::atomic<bool> locked_ = false;
  std::atomic<int> remote_{unknown};
};

}  // namespace eg::win32
