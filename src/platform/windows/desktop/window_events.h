// Wakes the watcher when top-level windows change in a way that can hide or
// show the desktop: the foreground, the end of a move or size, minimise and
// restore, show and hide, cloak and uncloak, and a maximise (a location change).
#pragma once

#include <windows.h>

#include <functional>
#include <vector>

namespace eg::win32 {

// Whether a WinEvent concerns a top-level window itself (not a caret, a
// cursor or a child control), for the events that are heard at all.
bool window_event_matters(DWORD event, HWND window, LONG object, LONG child);

class WindowEvents {
 public:
  WindowEvents() = default;
  WindowEvents(const WindowEvents&) = delete;
  WindowEvents& operator=(const WindowEvents&) = delete;
  ~WindowEvents() { stop(); }

  // UI thread (the hooks call back on the thread that set them, out of
  // context). One instance per process. False when no hook could be set.
  bool start(std::function<void()> on_change);
  void stop();

 private:
  static void CALLBACK on_event(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child,
                                DWORD, DWORD);
  std::function<void()> on_change_;
  std::vector<HWINEVENTHOOK> hooks_;
};

}  // namespace eg::win32
