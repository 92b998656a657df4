// The program's windows by label, each a Win32 window holding one page view.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/shell.h"
#include "platform/windows/webview2/web_engine.h"

namespace eg::win32 {

// Window placement from options in logical units: the physical rectangle of
// the whole window on the monitor the options name (else the one their
// position lands on). Pure, for tests.
struct Placement {
  RECT outer;
  UINT dpi;
};
Placement place_window(const WindowOptions& options, DWORD style, DWORD ex_style,
                       const std::vector<Monitor>& monitors, const RECT& primary_work_area);

// The application icon in the sizes windows show; either may be null.
struct WindowIcons {
  HICON large = nullptr;
  HICON small_icon = nullptr;
};

class WebWindows {
 public:
  WebWindows(WebEngine& engine, PageCallHandler on_call, WindowIcons icons)
      : engine_(engine), on_call_(std::move(on_call)), icons_(icons) {}
  WebWindows(const WebWindows&) = delete;
  WebWindows& operator=(const WebWindows&) = delete;
  ~WebWindows() { destroy_all(); }

  // Called when the user closed the last window (UI thread).
  void on_last_closed(std::function<void()> callback) { on_last_closed_ = std::move(callback); }
  // Called when a window was destroyed by someone else (the desktop window it
  // hung in went away) or a borderless window's monitor changed its scale.
  void on_desktop_news(std::function<void(std::string_view reason)> callback) {
    on_desktop_news_ = std::move(callback);
  }

  // UI thread.
  Status create(const WindowOptions& options);
  Status destroy(const std::string& label);
  Status show(const std::string& label);
  Result<bool> is_minimized(const std::string& label) const;
  Status restore(const std::string& label);
  Status focus(const std::string& label);
  HWND find(const std::string& label) const;
  bool owns(HWND window) const;
  void deliver(const std::string& event, const std::string& payload_text);
  void deliver_to(const std::string& label, const std::string& event,
                  const std::string& payload_text);
  // The page drew: its poster goes.
  void remove_poster(const std::string& label);
  // The page loads anew with the start-up record of now.
  void reload(const std::string& label);
  // A PNG of the window's page; `done` runs once, on the UI thread.
  void capture(const std::string& label, std::function<void(std::optional<std::string>)> done);
  void destroy_all();

  // Any thread.
  std::vector<std::string> labels() const;

 private:
  enum class Activation { normal, never };
  enum class Closing { by_others, by_program, by_user };
  // Borderless windows cover exact pixels (a monitor); framed ones follow the scale.
  enum class Sizing { follows_scale, fixed_pixels };
  struct Entry {
    std::string label;
    HWND window;
    std::unique_ptr<WebView> view;
    Activation activation;
    std::optional<LogicalSize> min_inner_size;
    Sizing sizing = Sizing::follows_scale;
    Closing closing = Closing::by_others;
    HWND poster = nullptr;  // a child over the view until the page draws
  };
  Entry* entry(const std::string& label);
  const Entry* entry(const std::string& label) const;
  Entry* entry(HWND window);
  void forget(HWND window);
  void publish_labels();
  LRESULT handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  WebEngine& engine_;
  PageCallHandler on_call_;
  WindowIcons icons_;
  std::vector<Entry> entries_;  // UI thread only
  mutable std::mutex labels_mutex_;
  std::vector<std::string> labels_;  // copy readable from any thread
  std::function<void()> on_last_closed_;
  std::function<void(std::string_view)> on_desktop_news_;
};

}  // namespace eg::win32
