// Desktop attachment against desktops built from real windows.
#include "platform/windows/desktop/desktop_attachment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/windows/win32_text.h"
#include "test_desktop.h"

namespace eg::win32 {
namespace {

using test::TestDesktop;

// One top-level window of a test desktop, listed from the top of the z-order.
struct Layer {
  std::string name;
  std::wstring class_name;
  std::vector<std::pair<std::string, std::wstring>> children;  // name, class
};

struct HostCase {
  std::string description;
  std::vector<Layer> layers;
  std::string host;  // the name of the window that must become the parent
};

std::ostream& operator<<(std::ostream& out, const HostCase& c) { return out << c.description; }

const Layer progman{"progman", L"Progman", {}};

class DesktopHost : public ::testing::TestWithParam<HostCase> {};

TEST_P(DesktopHost, BecomesTheParent) {
  const HostCase& c = GetParam();
  TestDesktop desktop;
  std::map<std::string, HWND> named;
  std::vector<HWND> expected_order;
  // Each new top-level window goes on top, so build from the bottom up.
  for (auto it = c.layers.rbegin(); it != c.layers.rend(); ++it) {
    HWND window = desktop.top_level(it->class_name);
    named[it->name] = window;
    for (const auto& [name, class_name] : it->children)
      named[name] = desktop.child(window, class_name);
  }
  for (const Layer& layer : c.layers) expected_order.push_back(named[layer.name]);
  ASSERT_EQ(desktop.enumeration_order(), expected_order)
      << "the test desktop's z-order is not the one described";
  HWND wall = desktop.wallpaper();

  prepare_desktop();
  ASSERT_EQ(attach_to_desktop(wall, 0, 0, 320, 200), Status{});
  EXPECT_EQ(test::parent_of(wall), named.at(c.host));
  // A child now, as SetParent asks, not a pop-up with a parent.
  const LONG_PTR style = GetWindowLongPtrW(wall, GWL_STYLE);
  EXPECT_TRUE(style & WS_CHILD);
  EXPECT_FALSE(style & WS_POPUP);

  // Progman is asked for the worker layer twice, whatever the host.
  const auto& requests = test::worker_requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].window, named.at("progman"));
  EXPECT_EQ(requests[0].wparam, 0x0Du);
  EXPECT_EQ(requests[0].lparam, 1);
  EXPECT_EQ(requests[1].window, named.at("progman"));
  EXPECT_EQ(requests[1].wparam, 0u);
  EXPECT_EQ(requests[1].lparam, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, DesktopHost,
    ::testing::Values(HostCase{"worker after the window holding the icon view",
                               {progman,
                                {"icons", L"WorkerW", {{"view", L"SHELLDLL_DefView"}}},
                                {"behind", L"WorkerW", {}}},
                               "behind"},
                      HostCase{"worker after the icon view, not the one before it",
                               {{"above", L"WorkerW", {}},
                                {"icons", L"WorkerW", {{"view", L"SHELLDLL_DefView"}}},
                                {"behind", L"WorkerW", {}},
                                progman},
                               "behind"},
                      HostCase{"next worker after the icon view, past other windows",
                               {progman,
                                {"icons", L"WorkerW", {{"view", L"SHELLDLL_DefView"}}},
                                {"other", L"EgTestApp", {}},
                                {"behind", L"WorkerW", {}}},
                               "behind"},
                      HostCase{"the later of two icon views in enumeration order wins",
                               {{"icons1", L"WorkerW", {{"view1", L"SHELLDLL_DefView"}}},
                                {"behind1", L"WorkerW", {}},
                                {"icons2", L"WorkerW", {{"view2", L"SHELLDLL_DefView"}}},
                                {"behind2", L"WorkerW", {}},
                                progman},
                               "behind2"},
                      HostCase{"no worker after the icon view: Progman's worker child",
                               {{"progman", L"Progman", {{"inner", L"WorkerW"}}},
                                {"icons", L"WorkerW", {{"view", L"SHELLDLL_DefView"}}}},
                               "inner"},
                      HostCase{"no icon view at all: Progman's worker child",
                               {{"lone", L"WorkerW", {}},
                                {"progman", L"Progman", {{"inner", L"WorkerW"}}}},
                               "inner"},
                      HostCase{"no worker after the icon view nor in Progman: Progman itself",
                               {{"above", L"WorkerW", {}},
                                {"icons", L"WorkerW", {{"view", L"SHELLDLL_DefView"}}},
                                progman},
                               "progman"},
                      HostCase{"only Progman", {progman}, "progman"}));

class DesktopAttachment : public ::testing::Test {
 protected:
  TestDesktop desktop;
};

TEST_F(DesktopAttachment, WithoutProgmanFailsAndLeavesTheWindowAlone) {
  ASSERT_EQ(FindWindowW(L"Progman", nullptr), nullptr) << "this prefix runs a program manager";
  HWND worker = desktop.top_level(L"WorkerW");
  HWND icons = desktop.top_level(L"WorkerW");
  desktop.child(icons, L"SHELLDLL_DefView");
  HWND wall = desktop.wallpaper({10, 20, 330, 220});
  ASSERT_NE(worker, nullptr);

  // A stale error from an earlier call must not show up in the text.
  SetLastError(ERROR_ACCESS_DENIED);
  const Status result = attach_to_desktop(wall, 0, 0, 640, 480);

  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Progman: no desktop window of that class");
  prepare_desktop();
  EXPECT_TRUE(test::worker_requests().empty());
  EXPECT_EQ(test::parent_of(wall), GetDesktopWindow());
  EXPECT_FALSE(test::has_visible_style(wall));
  RECT rect{};
  GetWindowRect(wall, &rect);
  EXPECT_EQ(rect.left, 10);
  EXPECT_EQ(rect.top, 20);
  EXPECT_EQ(rect.right, 330);
  EXPECT_EQ(rect.bottom, 220);
}

TEST_F(DesktopAttachment, ReportsTheSystemsReasonWhenSetParentFails) {
  desktop.top_level(L"Progman");
  HWND gone = desktop.wallpaper();
  DestroyWindow(gone);

  const Status result = attach_to_desktop(gone, 0, 0, 640, 480);

  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "SetParent: " + error_description(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_EQ(result.error(), "SetParent: Invalid window handle.") << "LC_ALL=C.UTF-8 expected";
}

// Explorer's window need not begin at the virtual screen's corner: the child
// is placed in its parent's client coordinates.
TEST_F(DesktopAttachment, PlacesTheWindowInItsParentsClientCoordinates) {
  const RECT screen = test::virtual_screen();
  const RECT shifted{screen.left + 100, screen.top + 50, screen.right + 100, screen.bottom + 50};
  desktop.top_level(L"Progman", shifted);
  const RECT m{screen.left + 200, screen.top + 100, screen.left + 840, screen.top + 580};
  HWND wall = desktop.wallpaper();
  ASSERT_EQ(attach_to_desktop(wall, m.left, m.top, m.right - m.left, m.bottom - m.top), Status{});
  RECT on_screen{};
  GetWindowRect(wall, &on_screen);
  EXPECT_EQ(on_screen, m);
  EXPECT_EQ(test::rect_in_parent(wall), (RECT{100, 50, 740, 530}));
}

// Wine's SetParent itself activates a hidden popup window, so activation is
// checked on the placement request: it must ask for no activation and no
// z-order change.
TEST_F(DesktopAttachment, PlacesTheWindowOverItsMonitorShownWithoutActivation) {
  const RECT screen = test::virtual_screen();
  HWND host = desktop.top_level(L"Progman");
  const std::vector<RECT> monitors{
      test::primary_monitor(),
      {100, 50, 100 + 640, 50 + 480},
      {screen.left, screen.top, screen.left + 200, screen.top + 100},
  };
  for (const RECT& m : monitors) {
    SCOPED_TRACE(testing::Message() << "monitor " << m);
    HWND wall = desktop.wallpaper();
    test::placements().clear();
    ASSERT_EQ(attach_to_desktop(wall, m.left, m.top, m.right - m.left, m.bottom - m.top), Status{});
    EXPECT_EQ(test::parent_of(wall), host);
    EXPECT_EQ(test::rect_in_parent(wall), (RECT{m.left - screen.left, m.top - screen.top,
                                                m.right - screen.left, m.bottom - screen.top}));
    RECT on_screen{};
    GetWindowRect(wall, &on_screen);
    EXPECT_EQ(on_screen, m);
    EXPECT_TRUE(test::has_visible_style(wall));

    const auto& requests = test::placements();
    const auto placement = std::find_if(requests.begin(), requests.end(), [&](const WINDOWPOS& p) {
      return p.hwnd == wall && p.x == m.left - screen.left && p.y == m.top - screen.top &&
             p.cx == m.right - m.left && p.cy == m.bottom - m.top;
    });
    ASSERT_NE(placement, requests.end());
    const UINT wanted = SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW;
    EXPECT_EQ(placement->flags & wanted, wanted);
  }
}

// Windows 11 24H2 and later: Progman holds the icon view and the worker. Each
// monitor's window becomes an opaque layered child of Progman right below the
// icon view, and the worker ends below all of them, even one that starts on
// top (Wine puts a new child below its siblings).
TEST_F(DesktopAttachment, InProgmansOwnTreeGoesBetweenTheIconViewAndTheWorker) {
  const RECT screen = test::virtual_screen();
  HWND progman = desktop.top_level(L"Progman");
  HWND worker = desktop.child(progman, L"WorkerW");
  HWND view = desktop.child(progman, L"SHELLDLL_DefView");
  ASSERT_EQ(test::children_top_down(progman), (std::vector<HWND>{worker, view}));
  // A classic host after a top-level icon view must not draw it away.
  HWND old_icons = desktop.top_level(L"WorkerW");
  desktop.child(old_icons, L"SHELLDLL_DefView");
  desktop.top_level(L"WorkerW");

  const RECT halves[] = {{screen.left, screen.top, screen.left + 300, screen.top + 200},
                         {screen.left + 300, screen.top, screen.left + 600, screen.top + 200}};
  std::vector<HWND> walls;
  prepare_desktop();
  for (const RECT& m : halves) {
    HWND wall = desktop.wallpaper();
    walls.push_back(wall);
    ASSERT_EQ(attach_to_desktop(wall, m.left, m.top, m.right - m.left, m.bottom - m.top), Status{});
    EXPECT_EQ(test::parent_of(wall), progman);
    EXPECT_EQ(test::rect_in_parent(wall), (RECT{m.left - screen.left, m.top - screen.top,
                                                m.right - screen.left, m.bottom - screen.top}));
    EXPECT_TRUE(test::has_visible_style(wall));
    EXPECT_TRUE(GetWindowLongPtrW(wall, GWL_EXSTYLE) & WS_EX_LAYERED);
    BYTE alpha = 0;
    DWORD flags = 0;
    ASSERT_TRUE(GetLayeredWindowAttributes(wall, nullptr, &alpha, &flags));
    EXPECT_EQ(alpha, 255);
    EXPECT_EQ(flags & LWA_ALPHA, static_cast<DWORD>(LWA_ALPHA));
  }
  // The later window right below the icon view, the worker below both.
  EXPECT_EQ(test::children_top_down(progman),
            (std::vector<HWND>{view, walls[1], walls[0], worker}));
  EXPECT_EQ(test::worker_requests().size(), 2u) << "asked for once, not once per window";
}

// What the checks of the watcher and of the system's news see: where an
// attached wallpaper still belongs, and when a desktop to attach to exists.
// When only the order below the icons is wrong it is put right in place.
TEST(DesktopSpot, AttachedWindowsStayInPlaceUntilTheDesktopMovesOn) {
  using Change = std::function<void(TestDesktop&, HWND progman, HWND worker, HWND wall)>;
  const auto moved_host = [](int dx, int dy, int grow) -> Change {
    return [=](TestDesktop&, HWND progman, HWND, HWND) {
      RECT r{};
      GetWindowRect(progman, &r);
      SetWindowPos(progman, nullptr, r.left + dx, r.top + dy, r.right - r.left + grow,
                   r.bottom - r.top + grow, SWP_NOZORDER | SWP_NOACTIVATE);
    };
  };
  struct Case {
    const char* name;
    Change change;
    SpotCheck check;
  };
  const Case cases[] = {
      {"nothing happened", [](auto&, HWND, HWND, HWND) {}, SpotCheck::in_place},
      {"the worker made anew above the wallpaper",
       [](TestDesktop& d, HWND progman, HWND worker, HWND) {
         DestroyWindow(worker);
         SetWindowPos(d.child(progman, L"WorkerW"), HWND_TOP, 0, 0, 0, 0,
                      SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
       },
       SpotCheck::reordered},
      {"raised above the icon view",
       [](TestDesktop&, HWND, HWND, HWND wall) {
         SetWindowPos(wall, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
       },
       SpotCheck::reordered},
      {"the host moved", moved_host(30, 20, 0), SpotCheck::out_of_place},
      {"the host shrunk below the wallpaper", moved_host(0, 0, -10000), SpotCheck::out_of_place},
      {"the host hidden", [](auto&, HWND progman, HWND, HWND) { ShowWindow(progman, SW_HIDE); },
       SpotCheck::out_of_place},
      {"the wallpaper moved",
       [](TestDesktop&, HWND, HWND, HWND wall) {
         SetWindowPos(wall, nullptr, 5, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
       },
       SpotCheck::out_of_place},
      {"taken out of the desktop",
       [](TestDesktop& d, HWND, HWND, HWND wall) { SetParent(wall, d.top_level(L"Other")); },
       SpotCheck::out_of_place},
      {"a newer Progman",
       [](TestDesktop& d, HWND, HWND, HWND) {
         HWND progman = d.top_level(L"Progman");
         d.child(progman, L"SHELLDLL_DefView");
         d.child(progman, L"WorkerW");
       },
       SpotCheck::out_of_place},
      {"destroyed", [](TestDesktop&, HWND, HWND, HWND wall) { DestroyWindow(wall); },
       SpotCheck::out_of_place},
  };
  const RECT m{0, 0, 320, 200};
  for (const Case& c : cases) {
    TestDesktop desktop;
    HWND progman = desktop.top_level(L"Progman");
    HWND view = desktop.child(progman, L"SHELLDLL_DefView");
    HWND worker = desktop.child(progman, L"WorkerW");
    ASSERT_TRUE(desktop_ready()) << c.name;
    HWND wall = desktop.wallpaper();
    ASSERT_EQ(attach_to_desktop(wall, m.left, m.top, m.right, m.bottom), Status{}) << c.name;
    const DesktopSpot spot = spot_after_attaching(wall, true, m);
    EXPECT_EQ(spot.host, progman) << c.name;
    EXPECT_EQ(check_spot(wall, spot), SpotCheck::in_place) << c.name << ": right after attaching";
    c.change(desktop, progman, worker, wall);
    EXPECT_EQ(check_spot(wall, spot), c.check) << c.name;
    if (c.check != SpotCheck::reordered) continue;
    const auto order = test::children_top_down(progman);
    ASSERT_GE(order.size(), 3u) << c.name;
    EXPECT_EQ(order[0], view) << c.name;
    EXPECT_EQ(order[1], wall) << c.name;
    EXPECT_EQ(check_spot(wall, spot), SpotCheck::in_place) << c.name << ": once put right";
  }
}

TEST(DesktopSpot, TheClassicHostCountsUntilAnotherTakesItsPlace) {
  TestDesktop desktop;
  desktop.top_level(L"Progman");
  HWND host = desktop.top_level(L"WorkerW");
  HWND icons = desktop.top_level(L"WorkerW");
  desktop.child(icons, L"SHELLDLL_DefView");
  ASSERT_TRUE(desktop_ready());
  HWND wall = desktop.wallpaper();
  ASSERT_EQ(attach_to_desktop(wall, 0, 0, 320, 200), Status{});
  const DesktopSpot spot = spot_after_attaching(wall, true, {0, 0, 320, 200});
  EXPECT_EQ(spot.host, host);
  EXPECT_EQ(check_spot(wall, spot), SpotCheck::in_place);
  // The icons move to a new worker with its own host behind it.
  DestroyWindow(icons);
  desktop.top_level(L"WorkerW");
  desktop.child(desktop.top_level(L"WorkerW"), L"SHELLDLL_DefView");
  EXPECT_EQ(check_spot(wall, spot), SpotCheck::out_of_place);
}

// Shown over the desktop because none was there: out of place once Progman
// and its icon view exist, so that a later desktop gets the wallpaper.
TEST(DesktopSpot, AWallpaperOverTheDesktopBelongsInADesktopThatAppears) {
  TestDesktop desktop;
  HWND wall = desktop.wallpaper();
  ASSERT_FALSE(desktop_ready());
  const RECT m{0, 0, 320, 200};
  const DesktopSpot none = spot_after_attaching(wall, false, m);
  EXPECT_FALSE(none.desktop_was_ready);
  EXPECT_EQ(check_spot(wall, none), SpotCheck::in_place);
  HWND progman = desktop.top_level(L"Progman");
  EXPECT_FALSE(desktop_ready()) << "Progman without its icon view is not ready yet";
  EXPECT_EQ(check_spot(wall, none), SpotCheck::in_place);
  desktop.child(progman, L"SHELLDLL_DefView");
  EXPECT_TRUE(desktop_ready());
  EXPECT_EQ(check_spot(wall, none), SpotCheck::out_of_place);
  // Shown over a desktop that was there (its attachment failed): no rebuild loop.
  EXPECT_EQ(check_spot(wall, spot_after_attaching(wall, false, m)), SpotCheck::in_place);
}

}  // namespace
}  // namespace eg::win32
