// Covered monitors: the rule over rectangles, and the live question over
// real windows on the null driver's one monitor.
#include "platform/windows/covered_monitors.h"

#include <gtest/gtest.h>

#include "platform/windows/session_lock.h"
#include "test_desktop.h"

namespace eg::win32 {
namespace {

TEST(CoveredMonitors, EveryMonitorNeedsAWindowThatHoldsItWhole) {
  const RECT left{-1920, 0, 0, 1080}, primary{0, 0, 1920, 1080};
  struct Case {
    const char* name;
    std::vector<RECT> monitors;
    std::vector<RECT> windows;
    bool covered;
  };
  const Case cases[] = {
      {"no monitors", {}, {primary}, false},
      {"no windows", {primary}, {}, false},
      {"one filling window", {primary}, {primary}, true},
      {"a window larger than the monitor", {primary}, {{-8, -8, 1928, 1088}}, true},
      {"one pixel short", {primary}, {{0, 0, 1920, 1079}}, false},
      {"two halves are not one cover", {primary}, {{0, 0, 960, 1080}, {960, 0, 1920, 1080}}, false},
      {"one of two monitors", {left, primary}, {primary}, false},
      {"both monitors", {left, primary}, {primary, left}, true},
      {"one window over both", {left, primary}, {{-1920, 0, 1920, 1080}}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(all_covered(c.monitors, c.windows), c.covered) << c.name;
}

TEST(CoveredMonitors, CountsOtherProgramsVisibleWindowsOnly) {
  test::TestDesktop desktop;
  const RECT monitor = test::primary_monitor();
  // This test process stands for "another program": nothing is left out by process.
  constexpr DWORD no_process = 0;
  EXPECT_FALSE(monitors_covered(no_process));

  HWND filling = desktop.foreground(L"FillingApplication", monitor);
  EXPECT_TRUE(monitors_covered(no_process));
  EXPECT_FALSE(monitors_covered(GetCurrentProcessId())) << "the program's own windows";
  ShowWindow(filling, SW_MINIMIZE);
  EXPECT_FALSE(monitors_covered(no_process)) << "minimised";
  ShowWindow(filling, SW_RESTORE);
  SetWindowLongPtrW(filling, GWL_EXSTYLE, WS_EX_TOOLWINDOW);
  EXPECT_FALSE(monitors_covered(no_process)) << "a tool window";
  SetWindowLongPtrW(filling, GWL_EXSTYLE, 0);
  ShowWindow(filling, SW_HIDE);

  HWND small = desktop.foreground(L"SmallApplication", {0, 0, 200, 200});
  EXPECT_FALSE(monitors_covered(no_process));
  SetWindowLongPtrW(small, GWL_STYLE, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  ShowWindow(small, SW_MAXIMIZE);
  EXPECT_TRUE(monitors_covered(no_process)) << "maximised";
}

TEST(SessionLock, AnOpenSessionIsNotLocked) { EXPECT_FALSE(session_locked()); }

}  // namespace
}  // namespace eg::win32
