// The covered test, the session lock and the remote session, with the test's
// own windows and messages (Wine's null driver: one monitor).
#include "platform/windows/desktop/covered_monitors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "test_desktop.h"

namespace eg::win32 {
namespace {

using test::TestDesktop;

// Checks when a monitor counts as covered, on two levels. Most tests put real windows on a
// TestDesktop of their own and ask covered_monitors through primary_covered; one feeds plain
// rectangles to desktop_area_shown and compares exact pixel counts. The process id passed along
// names the program whose windows are left out, and this value leaves the test's own windows in.
constexpr DWORD no_process = 0;  // the test's windows count like another program's

// The primary monitor as the shell lists it.
Rect primary_rect() {
  const RECT m = test::primary_monitor();
  // RECT holds edges while Rect takes a position and a size: left 100 and right 1380 give a width
  // of 1280.
  return {m.left, m.top, static_cast<std::uint32_t>(m.right - m.left),
          static_cast<std::uint32_t>(m.bottom - m.top)};
}

bool primary_covered(DWORD ignored) {
  const auto covered = covered_monitors({primary_rect()}, ignored);
  // The size is tested first, so an empty answer reads as "not covered" and is never indexed.
  return covered.size() == 1 && covered[0];
}

// Every case is a set of windows; the monitor is covered when they leave
// less than 2 % of it to the desktop.
TEST(CoveredMonitors, WindowsTogetherCoverAMonitorByTheirRegion) {
  const RECT m = test::primary_monitor();
  const LONG w = m.right - m.left, h = m.bottom - m.top, mid = m.left + w / 2;
  // The division rounds down, but the cases stay on their side of the 2 % limit. On a monitor 1280
  // wide, strip is 12: one strip leaves about 0.9 % free and three leave about 2.8 %.
  const LONG strip = w / 100;  // 1 % of the monitor
  // The rectangle is in desktop coordinates, and show is the ShowWindow command. For the maximised
  // case the rectangle covers only the left half, so the result depends on the window's maximised
  // size.
  struct Window {
    const wchar_t* class_name;
    RECT rect;
    int show;
  };
  // What counts is the area the windows cover together. The two halves cover only as a pair, and
  // the four windows round a hole touch every edge yet leave about a third by a third, or 11 %,
  // free. The taskbar helps to cover, while the desktop's own WorkerW and Progman windows do not,
  // whatever their size.
  const struct {
    const char* description;
    std::vector<Window> windows;
    bool covered;
  } cases[] = {
      {"no window at all", {}, false},
      {"a window filling the monitor", {{L"EgTestApp", m, SW_SHOWNOACTIVATE}}, true},
      {"a maximised window", {{L"EgTestApp", {m.left, m.top, mid, m.bottom}, SW_MAXIMIZE}}, true},
      {"half the monitor",
       {{L"EgTestApp", {m.left, m.top, mid, m.bottom}, SW_SHOWNOACTIVATE}},
       false},
      {"two snapped halves",
       {{L"EgTestApp", {m.left, m.top, mid, m.bottom}, SW_SHOWNOACTIVATE},
        {L"EgTestApp", {mid, m.top, m.right, m.bottom}, SW_SHOWNOACTIVATE}},
       true},
      {"two overlapping windows that reach every edge",
       {{L"EgTestApp", {m.left, m.top, mid + 100, m.bottom}, SW_SHOWNOACTIVATE},
        {L"EgTestApp", {mid - 100, m.top - 8, m.right + 8, m.bottom}, SW_SHOWNOACTIVATE}},
       true},
      {"a strip under 2 % left beside a window",
       {{L"EgTestApp", {m.left + strip, m.top, m.right, m.bottom}, SW_SHOWNOACTIVATE}},
       true},
      {"a strip of 3 % left beside a window",
       {{L"EgTestApp", {m.left + 3 * strip, m.top, m.right, m.bottom}, SW_SHOWNOACTIVATE}},
       false},
      {"four windows round a hole in the middle",
       {{L"EgTestApp", {m.left, m.top, m.right, m.top + h / 3}, SW_SHOWNOACTIVATE},
        {L"EgTestApp", {m.left, m.bottom - h / 3, m.right, m.bottom}, SW_SHOWNOACTIVATE},
        {L"EgTestApp", {m.left, m.top, m.left + w / 3, m.bottom}, SW_SHOWNOACTIVATE},
        {L"EgTestApp", {m.right - w / 3, m.top, m.right, m.bottom}, SW_SHOWNOACTIVATE}},
       false},
      {"a taskbar strip beside a window over the rest",
       {{L"EgTestApp", {m.left, m.top, m.right, m.bottom - 40}, SW_SHOWNOACTIVATE},
        {L"Shell_TrayWnd", {m.left, m.bottom - 40, m.right, m.bottom}, SW_SHOWNOACTIVATE}},
       true},
      {"a minimised window over the monitor", {{L"EgTestApp", m, SW_MINIMIZE}}, false},
      {"one half minimised",
       {{L"EgTestApp", {m.left, m.top, mid, m.bottom}, SW_SHOWNOACTIVATE},
        {L"EgTestApp", {mid, m.top, m.right, m.bottom}, SW_MINIMIZE}},
       false},
      {"a hidden window over the monitor", {{L"EgTestApp", m, SW_HIDE}}, false},
      {"the desktop's worker window", {{L"WorkerW", m, SW_SHOWNOACTIVATE}}, false},
      {"the desktop's program manager", {{L"Progman", m, SW_SHOWNOACTIVATE}}, false},
  };
  for (const auto& c : cases) {
    // A desktop for each case keeps one case's windows from counting in the next.
    TestDesktop desktop;
    for (const Window& window : c.windows)
      ShowWindow(desktop.top_level(window.class_name, window.rect), window.show);
    EXPECT_EQ(primary_covered(no_process), c.covered) << c.description;
  }
}

// The overlapping pair has 600'000 and 300'000 pixels and shares 200 by 500, or 100'000, so
// 800'000 are covered and 200'000 stay visible. The frame leaves a hole of 800 by 800. Parts
// beyond the monitor are cut off, so a window larger than it gives 0 and not a negative area.
TEST(CoveredMonitors, RegionArithmeticIsExact) {
  const RECT monitor{0, 0, 1000, 1000};
  const struct {
    const char* description;
    std::vector<RECT> windows;
    std::int64_t shown;
  } cases[] = {
      {"nothing", {}, 1'000'000},
      {"all", {{-10, -10, 1010, 1010}}, 0},
      {"an overlapping pair counts once", {{0, 0, 600, 1000}, {400, 0, 1000, 500}}, 200'000},
      {"a window off the monitor", {{2000, 0, 3000, 1000}}, 1'000'000},
      {"a frame round a hole",
       {{0, 0, 1000, 100}, {0, 900, 1000, 1000}, {0, 0, 100, 1000}, {900, 0, 1000, 1000}},
       640'000},
      {"an empty window", {{500, 500, 500, 900}}, 1'000'000},
  };
  for (const auto& c : cases)
    EXPECT_EQ(desktop_area_shown(monitor, c.windows), c.shown) << c.description;
}

TEST(CoveredMonitors, OverlaysThatHideNothingNeverCover) {
  // Each window fills the monitor; only what it lets through differs.
  struct Layered {
    BYTE alpha;
    DWORD flags;  // LWA_*; none: the attributes are never set (per-pixel alpha)
  };
  // A layered window covers only with alpha 255 set through LWA_ALPHA; 254 already lets the
  // desktop through. Click-through rules a window out even when it is fully opaque.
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
    // This replaces the whole extended style and must come before the attributes, because
    // SetLayeredWindowAttributes fails on a window without WS_EX_LAYERED. Showing comes last, so
    // the window appears in its final form.
    SetWindowLongPtrW(window, GWL_EXSTYLE, c.ex_style);
    if (c.layered)
      SetLayeredWindowAttributes(window, RGB(0, 0, 0), c.layered->alpha, c.layered->flags);
    ShowWindow(window, SW_SHOWNOACTIVATE);
    EXPECT_EQ(primary_covered(no_process), c.covered) << c.description;
  }
}

TEST(CoveredMonitors, TheProgramsOwnWindowsNeverCover) {
  TestDesktop desktop;
  ShowWindow(desktop.top_level(L"EgTestApp", test::primary_monitor()), SW_SHOWNOACTIVATE);
  // Proves first that this window does cover when nothing is left out, so the "no" that follows
  // can only come from the process id.
  ASSERT_TRUE(primary_covered(no_process));
  EXPECT_FALSE(primary_covered(GetCurrentProcessId()))
      << "the wallpaper windows shown over the desktop are ours";
}

}  // namespace
}  // namespace eg::win32
