// A stand-in for the notification area: a top-level "Shell_TrayWnd" window
// that records the Shell_NotifyIconW requests the system hands it.
#pragma once

#include <windows.h>

#include <vector>

namespace eg::test {

class FakeTrayHost {
 public:
  FakeTrayHost();
  ~FakeTrayHost();
  FakeTrayHost(const FakeTrayHost&) = delete;
  FakeTrayHost& operator=(const FakeTrayHost&) = delete;

  // NIM_ADD, NIM_MODIFY, NIM_DELETE, NIM_SETVERSION..., in arrival order;
  // refused ones are not among them.
  const std::vector<DWORD>& requests() const;
  void clear();
  // While refusing, every request fails, as a notification area that is not
  // ready yet does; `refused` counts them.
  void refuse(bool refusing);
  int refused() const;
  HWND window() const { return window_; }

 private:
  HWND window_ = nullptr;
};

// Processes this thread's messages until `done` or `timeout_ms`; true when done.
template <class Done>
bool pump_until(Done done, DWORD timeout_ms = 5000) {
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > timeout_ms) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  return true;
}

}  // namespace eg::test
