// Attachment and the full-screen test on three monitors whose virtual screen
// has a negative corner. scripts/test-windows.sh sets the layout up with
// Xorg's dummy driver (primary 1920x1080 at 0,0; 1920x1080 left of it;
// 1280x1024 right of it, 200 pixels higher).
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/windows/desktop/desktop_attachment.h"
#include "platform/windows/desktop/full_screen.h"
#include "test_desktop.h"

namespace eg::win32 {
namespace {

using test::TestDesktop;

// Compares attach_to_desktop and full_screen_active with coordinates worked out by hand. The
// fixture first checks that the expected screens are there, so a different layout stops a test
// before its body runs. One test then hangs wallpaper windows in a simulated desktop and reads
// their rectangles back; the other brings a window to the foreground and asks for the verdict.
constexpr RECT primary{0, 0, 1920, 1080};
constexpr RECT left_of_primary{-1920, 0, 0, 1080};
constexpr RECT right_and_higher{1920, -200, 3200, 824};

// With no device context and no clip rectangle, the system passes each monitor's rectangle in
// virtual-screen coordinates. The callback captures nothing, so the vector reaches it through the
// LPARAM.
std::vector<RECT> monitors() {
  std::vector<RECT> found;
  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR, HDC, RECT* rect, LPARAM list) -> BOOL {
        reinterpret_cast<std::vector<RECT>*>(list)->push_back(*rect);
        // FALSE would end the enumeration after the first monitor.
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

class MonitorLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    // The union of the three rectangles: left edge from the left monitor, top and right from the
    // higher one, bottom 1080 from the other two.
    ASSERT_EQ(test::virtual_screen(), (RECT{-1920, -200, 3200, 1080}))
        << "the Xorg dummy layout of scripts/test-windows.sh is not in place";
    auto found = monitors();
    for (const RECT& m : {primary, left_of_primary, right_and_higher})
      ASSERT_NE(std::find(found.begin(), found.end(), m), found.end()) << "no monitor " << m;
    ASSERT_EQ(test::primary_monitor(), primary);
  }
  TestDesktop desktop;
};

TEST_F(MonitorLayout, WallpaperLandsAtItsMonitorRelativeToTheVirtualScreenCorner) {
  // Both workers look alike until the second gets the icon view; the wallpaper is expected in the
  // one without it.
  HWND worker = desktop.top_level(L"WorkerW");
  HWND icons = desktop.top_level(L"WorkerW");
  desktop.child(icons, L"SHELLDLL_DefView");
  desktop.top_level(L"Progman");
  // in_host is the monitor's corner minus the virtual screen's corner (-1920, -200). The primary
  // gives 0 + 1920 and 0 + 200, the higher monitor 1920 + 1920 and -200 + 200.
  const struct {
    RECT monitor;
    POINT in_host;
  } cases[] = {
      {left_of_primary, {0, 200}},
      {primary, {1920, 200}},
      {right_and_higher, {3840, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "monitor " << c.monitor);
    HWND wall = desktop.wallpaper();
    const RECT& m = c.monitor;
    ASSERT_EQ(attach_to_desktop(wall, m.left, m.top, m.right - m.left, m.bottom - m.top), Status{});
    ASSERT_EQ(test::parent_of(wall), worker);
    const RECT expected{c.in_host.x, c.in_host.y, c.in_host.x + (m.right - m.left),
                        c.in_host.y + (m.bottom - m.top)};
    EXPECT_EQ(test::rect_in_parent(wall), expected);
    // Checked on the screen as well: screen coordinates used unconverted would put the left
    // monitor's wallpaper at x = -1920 in the host, which is -3840 on the screen.
    RECT on_screen{};
    GetWindowRect(wall, &on_screen);
    EXPECT_EQ(on_screen, m);
    EXPECT_TRUE(test::has_visible_style(wall));
  }
}

TEST_F(MonitorLayout, FullScreenIsJudgedAgainstTheForegroundWindowsOwnMonitor) {
  // The last two rows catch a comparison with the wrong monitor: 1920x1080 covers the 1280x1024
  // monitor with room to spare, while 1280x1024 leaves 640 columns of the primary free.
  const struct {
    const char* description;
    RECT window;
    bool full_screen;
  } cases[] = {
      {"borderless over the 1920x1080 primary", {-8, -8, 1928, 1088}, true},
      {"maximized above the taskbar", {0, 0, 1920, 1040}, false},
      {"borderless over the monitor on the left", {-1928, -8, 8, 1088}, true},
      {"borderless over the higher monitor", {1912, -208, 3208, 832}, true},
      {"the primary's size on the higher monitor", {1920, -200, 3840, 880}, true},
      {"the higher monitor's size on the primary", {0, 0, 1280, 1024}, false},
  };
  for (const auto& c : cases) {
    TestDesktop windows;
    HWND app = windows.foreground(L"EgTestApp", c.window);
    // Without this, a refused foreground change would let the verdict be about some other window.
    ASSERT_EQ(GetForegroundWindow(), app);
    EXPECT_EQ(full_screen_active(), c.full_screen) << c.description;
  }
}

}  // namespace
}  // namespace eg::win32
