// SetWinEventHook for the watcher.
#include "platform/windows/desktop/window_events.h"

#include <utility>

#include "platform/windows/ui_thread.h"

namespace eg::win32 {
namespace {

#ifndef EVENT_OBJECT_CLOAKED
// Turns system-wide window events into calls of one callback. start sets a hook for each range in
// the table, on_event drops what window_event_matters rejects, and stop removes the hooks. Because
// the callback finds its instance through a global pointer, only one instance can listen at a
// time.
constexpr DWORD EVENT_OBJECT_CLOAKED = 0x8017;
constexpr DWORD EVENT_OBJECT_UNCLOAKED = 0x8018;
#endif

// The one listening instance: WinEvent callbacks carry no user data.
WindowEvents* listening = nullptr;

// Event ranges, each one hook.
constexpr std::pair<DWORD, DWORD> heard[] = {
    {EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND},
    {EVENT_SYSTEM_MOVESIZEEND, EVENT_SYSTEM_MOVESIZEEND},
    {EVENT_SYSTEM_MINIMIZESTART, EVENT_SYSTEM_MINIMIZEEND},
    {EVENT_OBJECT_SHOW, EVENT_OBJECT_HIDE},
    {EVENT_OBJECT_LOCATIONCHANGE, EVENT_OBJECT_LOCATIONCHANGE},
    {EVENT_OBJECT_CLOAKED, EVENT_OBJECT_UNCLOAKED},
};

}  // namespace

bool window_event_matters(DWORD event, HWND window, LONG object, LONG child) {
  if (!window || object != OBJID_WINDOW || child != CHILDID_SELF) return false;
  // The foreground event names a top-level window already; the others come
  // for every window, children included.
  if (event == EVENT_SYSTEM_FOREGROUND) return true;
  // A child control's root is another window, so only top-level windows pass.
  return GetAncestor(window, GA_ROOT) == window;
}

// Starting the listening instance again returns true but keeps its first callback; any other
// instance gets false until stop is called.
bool WindowEvents::start(std::function<void()> on_change) {
  if (listening) return listening == this;
  on_change_ = std::move(on_change);
  for (const auto& [first, last] : heard) {
    // A range whose hook fails is skipped. Out-of-context events arrive through the calling
    // thread's message loop, so that thread must pump messages.
    if (HWINEVENTHOOK hook = SetWinEventHook(first, last, nullptr, &WindowEvents::on_event, 0, 0,
                                             WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS))
      hooks_.push_back(hook);
  }
  if (hooks_.empty()) return false;
  listening = this;
  return true;
}

void WindowEvents::stop() {
  for (HWINEVENTHOOK hook : hooks_) UnhookWinEvent(hook);
  hooks_.clear();
  if (listening == this) listening = nullptr;
}

void CALLBACK WindowEvents::on_event(HWINEVENTHOOK, DWORD event, HWND window, LONG object,
                                     LONG child, DWORD, DWORD) {
  guarded([&] {
    if (listening && listening->on_change_ && window_event_matters(event, window, object, child))
      listening->on_change_();
  });
}

}  // namespace eg::win32
