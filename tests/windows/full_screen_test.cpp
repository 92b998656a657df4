// The full-screen test with real foreground windows.
#include "platform/windows/desktop/full_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "test_desktop.h"

namespace eg::win32 {
namespace {

using test::TestDesktop;

RECT grown(RECT r, int left, int top, int right, int bottom) {
  return {r.left - left, r.top - top, r.right + right, r.bottom + bottom};
}

// The kinds of foreground window the test meets on real desktops.
enum class Foreground { game, maximised, framed, overlay, desktop, taskbar, none };

const char* name_of(Foreground kind) {
  switch (kind) {
    case Foreground::game: return "borderless game exactly over its monitor";
    case Foreground::maximised: return "maximised window";
    case Foreground::framed: return "framed window sized over its monitor";
    case Foreground::overlay: return "see-through overlay";
    case Foreground::desktop: return "desktop";
    case Foreground::taskbar: return "taskbar";
    case Foreground::none: return "no window";
  }
  return "?";
}

HWND make_foreground(TestDesktop& desktop, Foreground kind) {
  const RECT m = test::primary_monitor();
  switch (kind) {
    case Foreground::game: return desktop.foreground(L"EgTestGame", m);
    case Foreground::maximised: {
      HWND window =
          desktop.foreground(L"EgTestApp", {m.left + 50, m.top + 50, m.left + 600, m.top + 400},
                             WS_OVERLAPPEDWINDOW, 0);
      ShowWindow(window, SW_MAXIMIZE);
      return window;
    }
    case Foreground::framed:
      return desktop.foreground(L"EgTestApp", grown(m, 8, 8, 8, 8), WS_OVERLAPPEDWINDOW, 0);
    case Foreground::overlay:
      return desktop.foreground(L"EgTestOverlay", m, WS_POPUP,
                                WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOPMOST);
    case Foreground::desktop: return desktop.foreground(L"Progman", grown(m, 8, 8, 8, 8));
    case Foreground::taskbar: return desktop.foreground(L"Shell_TrayWnd", grown(m, 8, 8, 8, 8));
    case Foreground::none: return nullptr;
  }
  return nullptr;
}

// Every notification state against every kind of foreground window: the
// full-screen and presentation states count whatever has the foreground;
// "busy" (which an overlay on an empty desktop also causes) and every other
// state, or a failed question, leave it to the foreground window, and only a
// borderless window over its whole monitor is a full-screen application.
TEST(FullScreen, NotificationStateAgainstForegroundWindow) {
  const std::vector<std::pair<NotificationState, bool>> states = {
      {std::nullopt, false},
      {QUNS_NOT_PRESENT, false},
      {QUNS_BUSY, false},
      {QUNS_RUNNING_D3D_FULL_SCREEN, true},
      {QUNS_PRESENTATION_MODE, true},
      {QUNS_ACCEPTS_NOTIFICATIONS, false},
      {QUNS_QUIET_TIME, false},
      {QUNS_APP, false},
  };
  for (const Foreground kind :
       {Foreground::game, Foreground::maximised, Foreground::framed, Foreground::overlay,
        Foreground::desktop, Foreground::taskbar, Foreground::none}) {
    TestDesktop desktop;
    HWND window = make_foreground(desktop, kind);
    if (window) {
      ASSERT_EQ(GetForegroundWindow(), window) << name_of(kind);
    }
    const bool window_counts = kind == Foreground::game;
    for (const auto& [state, state_counts] : states) {
      const std::string where = std::string(name_of(kind)) + ", state " +
                                (state ? std::to_string(int(*state)) : std::string("failed"));
      const FullScreenFinding found = find_full_screen(state, window);
      EXPECT_EQ(found.active, state_counts || window_counts) << where;
      EXPECT_EQ(found.window, found.active ? window : nullptr) << where;
    }
  }
}

// The log names the application that paused the pages by its executable.
TEST(FullScreen, ExecutableNameIsTheFileName) {
  TestDesktop desktop;
  HWND game = desktop.foreground(L"EgTestGame", test::primary_monitor());
  std::wstring path(MAX_PATH, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), MAX_PATH));
  const std::wstring file = path.substr(path.find_last_of(L"\\/") + 1);
  EXPECT_EQ(executable_name(game), std::string(file.begin(), file.end()));
  EXPECT_EQ(executable_name(nullptr), "");
}

TEST(FullScreen, ForegroundWindowMustCoverItsWholeMonitor) {
  const RECT m = test::primary_monitor();
  const struct {
    const char* description;
    RECT window;
    bool full_screen;
  } cases[] = {
      {"borderless, 8 pixels past every edge", grown(m, 8, 8, 8, 8), true},
      {"exactly the monitor", m, true},
      {"maximized above a 40-pixel taskbar", grown(m, 0, 0, 0, -40), false},
      {"one pixel short on the left", grown(m, -1, 0, 0, 0), false},
      {"one pixel short at the top", grown(m, 0, -1, 0, 0), false},
      {"one pixel short on the right", grown(m, 0, 0, -1, 0), false},
      {"one pixel short at the bottom", grown(m, 0, 0, 0, -1), false},
      {"a small window", {m.left + 10, m.top + 10, m.left + 400, m.top + 300}, false},
  };
  for (const auto& c : cases) {
    TestDesktop desktop;
    HWND app = desktop.foreground(L"EgTestApp", c.window);
    ASSERT_EQ(GetForegroundWindow(), app);
    EXPECT_EQ(full_screen_active(), c.full_screen) << c.description;
  }
}

TEST(FullScreen, DesktopAndTaskbarWindowsNeverCount) {
  const RECT over = grown(test::primary_monitor(), 8, 8, 8, 8);
  for (const std::wstring class_name : {L"Progman", L"WorkerW", L"Shell_TrayWnd"}) {
    TestDesktop desktop;
    HWND window = desktop.foreground(class_name, over);
    ASSERT_EQ(GetForegroundWindow(), window);
    EXPECT_FALSE(full_screen_active()) << std::string(class_name.begin(), class_name.end());
  }
  // Classes are compared exactly: a look-alike is an application.
  TestDesktop desktop;
  desktop.foreground(L"WorkerWindow", over);
  EXPECT_TRUE(full_screen_active());
}

TEST(FullScreen, TheDesktopWindowItselfNeverCounts) {
  // A fresh process has nothing in the foreground, and Wine then reports the
  // desktop window, which covers the monitor.
  if (GetForegroundWindow() == GetDesktopWindow()) {
    EXPECT_FALSE(full_screen_active());
  }
  EXPECT_FALSE(window_is_full_screen(GetDesktopWindow()));
}

TEST(FullScreen, HandlesThatAreNoWindowsNeverCount) {
  EXPECT_FALSE(window_is_full_screen(nullptr));
  HWND gone = nullptr;
  {
    TestDesktop desktop;
    gone = desktop.foreground(L"EgTestApp", grown(test::primary_monitor(), 8, 8, 8, 8));
  }
  EXPECT_FALSE(window_is_full_screen(gone));
}

}  // namespace
}  // namespace eg::win32
