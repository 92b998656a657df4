// The system's news that may have moved or taken the wallpaper windows:
// Explorer's new taskbar, display, scale and desktop-picture changes, resume
// from sleep, unlock and session connects. A hidden top-level window hears
// them (broadcasts never reach message-only windows).
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string_view>

namespace eg::win32 {

// What a message means for the wallpaper: a short reason, or none when the
// message does not concern it. `taskbar_created` is the registered message.
std::optional<std::string_view> desktop_event_of(UINT message, WPARAM wparam, LPARAM lparam,
                                                 UINT taskbar_created);

// The session ending: asked whether it may (the program keeps its last
// pictures then), then ending for good, or going on after all.
enum class SessionEnd { asked, ending, cancelled };

class DesktopEvents {
 public:
  using Handler = std::function<void(std::string_view reason)>;  // UI thread
  // Sees every message the window gets first (power news, say). UI thread.
  using MessageHook = std::function<void(UINT message, WPARAM wparam, LPARAM lparam)>;
  using SessionEndHandler = std::function<void(SessionEnd)>;  // UI thread

  DesktopEvents() = default;
  DesktopEvents(const DesktopEvents&) = delete;
  DesktopEvents& operator=(const DesktopEvents&) = delete;
  ~DesktopEvents() { stop(); }

  // UI thread. False when the window cannot be made; the watcher's cycle
  // still finds what the events would have reported, only later.
  bool start(Handler handler, MessageHook hook = {});
  void stop();
  HWND window() const { return window_; }
  // The session's end, heard by the same window (only top-level windows hear it).
  void on_session_end(SessionEndHandler handler) { session_end_ = std::move(handler); }

 private:
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  HWND window_ = nullptr;
  UINT taskbar_created_ = 0;
  bool session_watched_ = false;
  Handler handler_;
  MessageHook hook_;
  SessionEndHandler session_end_;
};

}  // namespace eg::win32
