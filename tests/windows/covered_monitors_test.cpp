// The covered test and the session lock, with the test's own windows and
// messages (Wine's null driver: one monitor).
#include "platform/windows/covered_monitors.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/windows/session_lock.h"
#include "test_desktop.h"

namespace eg::win32 {
namespace {

using test::TestDesktop;

constexpr DWORD no_process = 0;  // the test's windows count like another program's

TEST(CoveredMonitors, OnlyAVisibleMaximisedOrFillingApplicationWindowCovers) {
  const RECT m = test::primary_monitor();
  const RECT half{m.left, m.top, (m.left + m.right) / 2, m.bottom};
  const struct {
    const char* description;
    const wchar_t* class_name;
    RECT rect;
    int show;  // ShowWindow command after creation
    bool covered;
  } cases[] = {
      {"no window at all", nullptr, {}, SW_HIDE, false},
      {"a window filling the monitor", L"EgTestApp", m, SW_SHOWNOACTIVATE, true},
      {"a maximised window", L"EgTestApp", half, SW_MAXIMIZE, true},
      {"half the monitor", L"EgTestApp", half, SW_SHOWNOACTIVATE, false},
      {"a minimised maximised window", L"EgTestApp", m, SW_MINIMIZE, false},
      {"a hidden window over the monitor", L"EgTestApp", m, SW_HIDE, false},
      {"the desktop's worker window", L"WorkerW", m, SW_SHOWNOACTIVATE, false},
      {"the taskbar", L"Shell_TrayWnd", m, SW_SHOWNOACTIVATE, false},
  };
  for (const auto& c : cases) {
    TestDesktop desktop;
    if (c.class_name) ShowWindow(desktop.top_level(c.class_name, c.rect), c.show);
    EXPECT_EQ(monitors_covered(no_process), c.covered) << c.description;
  }
}

TEST(CoveredMonitors, OverlaysThatHideNothingNeverCover) {
  // Each window fills the monitor; only what it lets through differs.
  struct Layered {
    BYTE alpha;
    DWORD flags;  // LWA_*; none: the attributes are never set (per-pixel alpha)
  };
  const struct {
    const char* description;
    DWORD ex_style;
    std::optional<Layered> layered;
    bool covered;
  } cases[] = {
      {"an ordinary window", 0, std::nullopt, true},
      {"click-through", WS_EX_TRANSPARENT, std::nullopt, false},
      {"a tool window", WS_EX_TOOLWINDOW, std::nullopt, false},
      {"layered, fully opaque", WS_EX_LAYERED, Layered{255, LWA_ALPHA}, true},
      {"layered, alpha 254", WS_EX_LAYERED, Layered{254, LWA_ALPHA}, false},
      {"layered, alpha 0", WS_EX_LAYERED, Layered{0, LWA_ALPHA}, false},
      {"layered with a colour key", WS_EX_LAYERED, Layered{255, LWA_COLORKEY}, false},
      {"layered, per-pixel alpha", WS_EX_LAYERED, std::nullopt, false},
      {"layered and click-through, opaque", WS_EX_LAYERED | WS_EX_TRANSPARENT,
       Layered{255, LWA_ALPHA}, false},
  };
  for (const auto& c : cases) {
    TestDesktop desktop;
    HWND window = desktop.top_level(L"EgTestApp", test::primary_monitor());
    SetWindowLongPtrW(window, GWL_EXSTYLE, c.ex_style);
    if (c.layered)
      SetLayeredWindowAttributes(window, RGB(0, 0, 0), c.layered->alpha, c.layered->flags);
    ShowWindow(window, SW_SHOWNOACTIVATE);
    EXPECT_EQ(monitors_covered(no_process), c.covered) << c.description;
  }
}

TEST(CoveredMonitors, TheProgramsOwnWindowsNeverCover) {
  TestDesktop desktop;
  ShowWindow(desktop.top_level(L"EgTestApp", test::primary_monitor()), SW_SHOWNOACTIVATE);
  ASSERT_TRUE(monitors_covered(no_process));
  EXPECT_FALSE(monitors_covered()) << "the wallpaper windows shown over the desktop are ours";
}

TEST(SessionLock, LockAndUnlockMessagesSetTheState) {
  SessionLock lock;
  EXPECT_FALSE(lock.locked());
  const struct {
    UINT message;
    WPARAM change;
    bool handled, locked;
  } steps[] = {
      {WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK, true, true},
      {WM_WTSSESSION_CHANGE, WTS_CONSOLE_DISCONNECT, true, true},
      {WM_TIMER, WTS_SESSION_UNLOCK, false, true},
      {WM_WTSSESSION_CHANGE, WTS_SESSION_UNLOCK, true, false},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(lock.on_message(s.message, s.change), s.handled);
    EXPECT_EQ(lock.locked(), s.locked);
  }
}

TEST(SessionLock, RegistersAWindowForTheMessages) {
  TestDesktop desktop;
  SessionLock lock;
  HWND window = desktop.top_level(L"EgTestApp");
  EXPECT_TRUE(lock.watch(window));
  lock.stop();
}

}  // namespace
}  // namespace eg::win32
