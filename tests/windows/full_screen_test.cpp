// The full-screen test with real foreground windows.
#include "platform/windows/desktop/full_screen.h"

#include <gtest/gtest.h>

#include <string>

#include "test_desktop.h"

namespace eg::win32 {
namespace {

using test::TestDesktop;

TEST(NotificationState, OnlyBusyFullScreenAndPresentationCount) {
  const struct {
    QUERY_USER_NOTIFICATION_STATE state;
    bool full_screen;
  } cases[] = {
      {QUNS_NOT_PRESENT, false},
      {QUNS_BUSY, true},
      {QUNS_RUNNING_D3D_FULL_SCREEN, true},
      {QUNS_PRESENTATION_MODE, true},
      {QUNS_ACCEPTS_NOTIFICATIONS, false},
      {QUNS_QUIET_TIME, false},
      {QUNS_APP, false},
      {static_cast<QUERY_USER_NOTIFICATION_STATE>(0), false},
      {static_cast<QUERY_USER_NOTIFICATION_STATE>(8), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(state_means_full_screen(c.state), c.full_screen) << "state " << c.state;
}

RECT grown(RECT r, int left, int top, int right, int bottom) {
  return {r.left - left, r.top - top, r.right + right, r.bottom + bottom};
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
