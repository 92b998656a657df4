// Page windows: placement from logical options, the two kinds of window the
// program makes, the label table and the last-window-closed request.
#include "platform/windows/webview2/web_windows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string_view>

#include "recording_web_engine.h"
#include "test_desktop.h"

namespace eg::win32 {
namespace {

// The sizes are logical: 1280 by 800 is the inner area at scale 1, and the frame comes on top of
// it. Several tests below rely on these exact values.
WindowOptions settings_options() {
  WindowOptions options;
  options.label = "settings";
  options.page = "en/wall.html";
  options.title = "EMBERGLOW Live Wallpaper";
  // A function rather than a string; the first window test checks that its result reaches the
  // view.
  options.init_script = [] { return std::string("window.EG_INIT = {};"); };
  options.inner_size = {1280, 800};
  options.min_inner_size = LogicalSize{900, 600};
  return options;
}

// Position and size are logical, so a caller that wants to cover a monitor divides the physical
// values by its scale. The monitor is left unset here; tests that need it fill it in.
WindowOptions wall_options(int n, LogicalPoint position, LogicalSize size) {
  WindowOptions options;
  options.label = "wall-" + std::to_string(n);
  options.page = "en/wall.html";
  options.title = "EMBERGLOW wallpaper";
  options.position = position;
  options.inner_size = size;
  options.decorations = Decorations::none;
  options.shadow = Shadow::off;
  options.resizable = Resizable::no;
  options.taskbar = Taskbar::skipped;
  options.visibility = Visibility::hidden;
  options.focus = Focus::leave;
  return options;
}

TEST(WindowPlacement, TurnsLogicalOptionsIntoPhysicalRectangles) {
  // A monitor is given as x, y, width and height, while a RECT holds edges. The second one, 2560
  // by 1440 at (1920, -200), therefore becomes {1920, -200, 4480, 1240} in the expectations.
  const std::vector<Monitor> two = {{{0, 0, 1920, 1080}, 1.0}, {{1920, -200, 2560, 1440}, 1.5}};
  const std::vector<Monitor> scaled = {{{0, 0, 2880, 1620}, 1.5}};
  const RECT work{0, 0, 1920, 1040};
  const DWORD popup = WS_POPUP;
  struct Case {
    const char* name;
    WindowOptions options;
    std::vector<Monitor> monitors;
    RECT work_area;
    RECT outer;
    UINT dpi;
  };
  const Case cases[] = {
      {"wall on the primary",
       wall_options(0, {0, 0}, {1920, 1080}),
       two,
       work,
       {0, 0, 1920, 1080},
       96},
      // The core divides by the monitor's own scale; multiplied back it lands exactly.
      {"wall on a 150 % monitor above the primary's top",
       wall_options(1, {1280, -200 / 1.5}, {2560 / 1.5, 1440 / 1.5}),
       two,
       work,
       {1920, -200, 4480, 1240},
       144},
      {"no monitor list: scale 1",
       wall_options(0, {10, 20}, {300, 200}),
       {},
       work,
       {10, 20, 310, 220},
       96},
  };
  for (const auto& c : cases) {
    // A popup without extended styles has no frame, so the outer rectangle must equal the scaled
    // inner one exactly.
    const auto placed = place_window(c.options, popup, 0, c.monitors, c.work_area);
    EXPECT_EQ(placed.outer, c.outer) << c.name;
    EXPECT_EQ(placed.dpi, c.dpi) << c.name;
  }

  // Framed and centred: the inner size in physical pixels plus the frame at that DPI.
  const DWORD framed = WS_OVERLAPPEDWINDOW;
  // The scaled case has a 150 % monitor: 1280 by 800 logical becomes 1920 by 1200 physical, plus
  // the frame as it measures at 144 DPI.
  for (const auto& [monitors, work_area, dpi] :
       {std::tuple{two, work, 96u}, std::tuple{scaled, RECT{0, 0, 2880, 1560}, 144u}}) {
    const auto placed = place_window(settings_options(), framed, 0, monitors, work_area);
    // Adjusting an empty rectangle leaves just the frame: left and top turn negative, right and
    // bottom positive, so right - left is the frame's total width.
    RECT frame{0, 0, 0, 0};
    AdjustWindowRectExForDpi(&frame, framed, FALSE, 0, dpi);
    const double scale = dpi / 96.0;
    EXPECT_EQ(placed.outer.right - placed.outer.left,
              std::lround(1280 * scale) + frame.right - frame.left);
    EXPECT_EQ(placed.outer.bottom - placed.outer.top,
              std::lround(800 * scale) + frame.bottom - frame.top);
    // Both work areas start at zero, so a centred window has left + right equal to the area's
    // right edge: 1280 wide in 1920 gives 320 + 1600. One pixel of slack covers an odd remainder
    // that cannot be halved.
    EXPECT_LE(std::abs((placed.outer.left + placed.outer.right) - work_area.right), 1);
    EXPECT_LE(std::abs((placed.outer.top + placed.outer.bottom) - work_area.bottom), 1);
  }
  // Larger than the work area: the title bar stays on screen.
  const auto big = place_window(settings_options(), framed, 0, two, RECT{0, 0, 1024, 768});
  // Plain centring of at least 1280 by 800 in 1024 by 768 would give a left edge of -128 or less
  // and a top of -16 or less; both are held at zero instead.
  EXPECT_EQ(big.outer.left, 0);
  EXPECT_EQ(big.outer.top, 0);
}

// A wallpaper names its monitor: with mixed scales the logical point alone can
// land on another monitor (3840 / 2 = 1920 physical at 150 % is inside the
// first one), so each layout places every wallpaper over its own monitor.
TEST(WindowPlacement, EachWallpaperCoversItsOwnMonitorWhateverTheScales) {
  const std::vector<std::vector<Monitor>> layouts = {
      {{{0, 0, 3840, 2160}, 1.5}, {{3840, 0, 3840, 2160}, 2.0}},
      {{{0, 0, 3840, 2160}, 2.0}, {{3840, 0, 1920, 1080}, 1.0}},
      {{{0, 0, 2560, 1440}, 1.25}, {{-3840, -400, 3840, 2160}, 1.5}, {{2560, 0, 1920, 1080}, 1.75}},
      {{{0, 0, 1920, 1080}, 1.0}, {{1920, -200, 2560, 1440}, 1.5}},
  };
  for (std::size_t l = 0; l < layouts.size(); ++l) {
    const auto& monitors = layouts[l];
    for (std::size_t n = 0; n < monitors.size(); ++n) {
      const Rect& r = monitors[n].rect;
      const double s = monitors[n].scale;
      // In the third layout the left monitor starts at -3840 / 1.5 = -2560 logical and at -400 /
      // 1.5, which is no whole number; scaled back, both must land on the physical pixel again.
      WindowOptions options =
          wall_options(static_cast<int>(n), {r.x / s, r.y / s}, {r.width / s, r.height / s});
      // The index refers to the same list that is passed to place_window, so the scale comes from
      // this monitor and not from whichever one the point falls in.
      options.monitor = n;
      // The work area is smaller than every monitor in the layouts, so a wallpaper clipped to it
      // or centred in it would fail.
      const auto placed = place_window(options, WS_POPUP, 0, monitors, RECT{0, 0, 800, 600});
      const RECT expected{r.x, r.y, r.x + static_cast<LONG>(r.width),
                          r.y + static_cast<LONG>(r.height)};
      EXPECT_EQ(placed.outer, expected) << "layout " << l << ", monitor " << n;
      // The DPI follows the scale: 1.25 gives 120, 1.75 gives 168 and 2.0 gives 192.
      EXPECT_EQ(placed.dpi, static_cast<UINT>(std::lround(s * 96))) << "layout " << l;
    }
  }
}

// Gives each test a fresh window table over an engine that records what it is asked to do instead
// of showing pages. The engine is declared before the windows built on it, so it is constructed
// first and destroyed last.
class WebWindowsTest : public ::testing::Test {
 protected:
  test::RecordingEngine engine{{}};
  std::vector<std::string> calls;
  WebWindows windows{
      engine,
      [this](const std::string& label, std::string text, std::function<void(PageReply)>) {
        calls.push_back(label + ":" + text);
      },
      {}};
  // Counts requests rather than setting a flag, so a second request for the same close would show.
  int last_closed = 0;

  void SetUp() override {
    windows.on_last_closed([this] { ++last_closed; });
  }

  // Picks the records that contain the given key, in the order they were made. They are copies, so
  // later engine activity does not change a list already taken.
  std::vector<nlohmann::json> records_with(const char* key) {
    std::vector<nlohmann::json> out;
    for (auto& r : engine.records()) {
      if (r.contains(key)) out.push_back(r);
    }
    return out;
  }
};

TEST_F(WebWindowsTest, TheSettingsWindowIsFramedTitledVisibleAndKeepsItsMinimumSize) {
  ASSERT_TRUE(windows.create(settings_options()));
  HWND window = windows.find("settings");
  ASSERT_TRUE(window);
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
  const auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
  // The constant is a group of several style bits; comparing the masked value with the whole group
  // demands all of them, where a simple non-zero test would accept one.
  EXPECT_EQ(style & WS_OVERLAPPEDWINDOW, static_cast<DWORD>(WS_OVERLAPPEDWINDOW));
  EXPECT_EQ(ex_style & (WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE), 0u);
  EXPECT_TRUE(IsWindowVisible(window));
  wchar_t title[64] = {};
  GetWindowTextW(window, title, 64);
  EXPECT_STREQ(title, L"EMBERGLOW Live Wallpaper");

  const double scale = GetDpiForWindow(window) / 96.0;
  // The minimum of 900 by 600 applies to the inner area, but Windows asks for outer sizes, so the
  // expected limit is the scaled size plus the frame at the window's own DPI.
  RECT frame{0, 0, std::lround(900 * scale), std::lround(600 * scale)};
  AdjustWindowRectExForDpi(&frame, style, FALSE, ex_style, GetDpiForWindow(window));
  MINMAXINFO limits{};
  // SendMessageW returns only after the window procedure has run, so the limits are filled in by
  // the next line.
  SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  EXPECT_EQ(limits.ptMinTrackSize.x, frame.right - frame.left);
  EXPECT_EQ(limits.ptMinTrackSize.y, frame.bottom - frame.top);

  const auto views = records_with("view");
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0]["page"], "en/wall.html");
  EXPECT_EQ(views[0]["init_script"], "window.EG_INIT = {};");
  // The engine's record holds the window handle as a number, hence the cast before comparing.
  EXPECT_EQ(views[0]["window"], reinterpret_cast<std::uintptr_t>(window));
  RECT client{};
  GetClientRect(window, &client);
  const auto sizes = records_with("resize");
  ASSERT_FALSE(sizes.empty());
  // More than one resize may have been recorded while the window was made; only the last has to
  // match the client area.
  EXPECT_EQ(sizes.back()["width"], client.right - client.left) << "the view fills the window";
  EXPECT_EQ(sizes.back()["height"], client.bottom - client.top);
}

TEST_F(WebWindowsTest, AWallpaperWindowIsABorderlessHiddenToolWindowThatNeverActivates) {
  // The user's window exists first; the wallpaper, made later, starts above it.
  test::TestDesktop desktop;
  HWND user_window = desktop.foreground(L"UserApplication", {0, 0, 300, 300});
  ASSERT_TRUE(windows.create(wall_options(0, {0, 0}, {640, 480})));
  HWND window = windows.find("wall-0");
  ASSERT_TRUE(window);
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
  const auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
  EXPECT_TRUE(style & WS_POPUP);
  // Neither a caption nor a sizing border may be present, so the mask must come out as zero.
  EXPECT_EQ(style & (WS_CAPTION | WS_THICKFRAME), 0u);
  EXPECT_EQ(ex_style & (WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE),
            static_cast<DWORD>(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE));
  EXPECT_FALSE(IsWindowVisible(window)) << "hidden until attached";
  RECT rect{};
  GetWindowRect(window, &rect);
  EXPECT_EQ(rect, (RECT{0, 0, 640, 480}));

  // Shown over the desktop (no desktop to attach to), it goes below the user's windows.
  ASSERT_TRUE(windows.show("wall-0"));
  EXPECT_TRUE(IsWindowVisible(window));
  // Showing the wallpaper must not take the foreground away from the window the user is working
  // in.
  EXPECT_NE(GetForegroundWindow(), window);
  bool wall_below = false;
  // Walks down the z-order from the user's window. Meeting the wallpaper on the way proves it lies
  // below; one placed above would never be reached.
  for (HWND w = GetWindow(user_window, GW_HWNDNEXT); w; w = GetWindow(w, GW_HWNDNEXT)) {
    wall_below = wall_below || w == window;
  }
  EXPECT_TRUE(wall_below) << "the wallpaper comes after the user's window in z-order";
  // A click asks the window whether it wants activation; this answer declines it but still lets
  // the click through.
  EXPECT_EQ(SendMessageW(window, WM_MOUSEACTIVATE, 0, 0), MA_NOACTIVATE);
  // The label exists here, so the refusal comes from the kind of window and not from a failed
  // lookup.
  EXPECT_FALSE(windows.focus("wall-0"));
}

// A scale change never moves or resizes a wallpaper, shown over the desktop or
// hanging in it; a framed window takes the size Windows suggests. Both tell
// the shell, which then checks the wallpaper's place.
TEST_F(WebWindowsTest, AScaleChangeLeavesWallpaperRectanglesAlone) {
  std::vector<std::string> news;
  // The reason is copied into a string, since a string_view need not stay valid after the callback
  // returns.
  windows.on_desktop_news([&](std::string_view reason) { news.emplace_back(reason); });
  test::TestDesktop desktop;
  HWND host = desktop.top_level(L"WorkerW");
  ASSERT_TRUE(windows.create(wall_options(0, {0, 0}, {640, 480})));
  ASSERT_TRUE(windows.create(wall_options(1, {100, 50}, {320, 200})));
  ASSERT_TRUE(windows.show("wall-0"));
  // wall-1 stays hidden and becomes a child of the host, while wall-0 is a shown top-level window,
  // so the loop below covers both situations.
  SetParent(windows.find("wall-1"), host);  // as attached
  const RECT suggested{10, 10, 1290, 970};
  for (const char* label : {"wall-0", "wall-1"}) {
    HWND window = windows.find(label);
    RECT before{};
    GetWindowRect(window, &before);
    // 192 DPI, packed once for each axis, means a scale of 200 %. The suggested rectangle differs
    // from both wallpapers, so applying it would show in the comparison.
    SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&suggested));
    RECT after{};
    GetWindowRect(window, &after);
    EXPECT_EQ(after, before) << label;
  }
  // One report per wallpaper, even though neither of them moved.
  EXPECT_EQ(news, (std::vector<std::string>{"scale changed", "scale changed"}));

  ASSERT_TRUE(windows.create(settings_options()));
  HWND settings = windows.find("settings");
  // Within the null driver's 1024x768 screen, which limits a window's size.
  const RECT on_screen{20, 20, 1000, 720};
  // The same message as above, but a framed window has to end up exactly on the suggested
  // rectangle.
  SendMessageW(settings, WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&on_screen));
  RECT moved{};
  GetWindowRect(settings, &moved);
  EXPECT_EQ(moved, on_screen);
}

// A wallpaper destroyed with the desktop window it hung in is reported, never
// silently forgotten; the program's own destroys and the user's closes are not.
TEST_F(WebWindowsTest, AWindowDestroyedBySomeoneElseIsReported) {
  std::vector<std::string> news;
  windows.on_desktop_news([&](std::string_view reason) { news.emplace_back(reason); });
  test::TestDesktop desktop;
  HWND host = desktop.top_level(L"WorkerW");
  ASSERT_TRUE(windows.create(wall_options(0, {0, 0}, {640, 480})));
  ASSERT_TRUE(windows.create(wall_options(1, {0, 0}, {640, 480})));
  // As a child of the host, wall-0 is destroyed by Windows together with it, without a call to
  // destroy on the table.
  SetParent(windows.find("wall-0"), host);
  DestroyWindow(host);
  // The label of the lost window is gone from the table, and its neighbour, which was not in the
  // host, remains.
  EXPECT_EQ(windows.labels(), std::vector<std::string>{"wall-1"});
  EXPECT_EQ(news, std::vector<std::string>{"a window was destroyed"});
  ASSERT_TRUE(windows.destroy("wall-1"));
  ASSERT_TRUE(windows.create(settings_options()));
  SendMessageW(windows.find("settings"), WM_CLOSE, 0, 0);
  // Still just the one report: neither destroy nor the closing message added another.
  EXPECT_EQ(news.size(), 1u);
}

TEST_F(WebWindowsTest, KeepsOneWindowPerLabelAndAnswersForUnknownOnes) {
  ASSERT_TRUE(windows.create(settings_options()));
  const Status again = windows.create(settings_options());
  ASSERT_FALSE(again);
  // The error text is read only after the assertion, as a successful status has none to give. The
  // first window stays in the table, as the labels below show.
  EXPECT_EQ(again.error(), "a window labelled `settings` exists");
  ASSERT_TRUE(windows.create(wall_options(0, {0, 0}, {100, 100})));
  EXPECT_EQ(windows.labels(), (std::vector<std::string>{"settings", "wall-0"}));

  // Every operation that takes a label answers with this same text, while find, which has no
  // status to return, gives null.
  const std::string missing = "no window labelled `wall-9`";
  EXPECT_EQ(windows.destroy("wall-9").error(), missing);
  EXPECT_EQ(windows.show("wall-9").error(), missing);
  EXPECT_EQ(windows.is_minimized("wall-9").error(), missing);
  EXPECT_EQ(windows.restore("wall-9").error(), missing);
  EXPECT_EQ(windows.focus("wall-9").error(), missing);
  EXPECT_EQ(windows.find("wall-9"), nullptr);
}

TEST_F(WebWindowsTest, AViewThatCannotBeMadeLeavesNoWindow) {
  // The engine refuses the view for this label only, so the failure comes while a window is being
  // created, not from bad options.
  engine.fail_views("wall-1");
  const Status created = windows.create(wall_options(1, {0, 0}, {100, 100}));
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error(), "view refused by the test");
  EXPECT_TRUE(windows.labels().empty());
  // The empty table does not prove that the native window is gone; one left behind would still be
  // found by its class and title.
  EXPECT_FALSE(FindWindowW(L"EMBERGLOW.Window", L"EMBERGLOW wallpaper"));
}

TEST_F(WebWindowsTest, OnlyTheUserClosingTheLastWindowRequestsTheExit) {
  HWND settings = nullptr;
  // An assertion that fails inside the lambda returns from the lambda only, not from the test; the
  // checks after the call would then fail in turn.
  auto open_both = [&] {
    ASSERT_TRUE(windows.create(settings_options()));
    ASSERT_TRUE(windows.create(wall_options(0, {0, 0}, {100, 100})));
    settings = windows.find("settings");
  };
  open_both();
  SendMessageW(settings, WM_CLOSE, 0, 0);  // the user closes it while a wall remains
  EXPECT_EQ(windows.labels(), std::vector<std::string>{"wall-0"});
  ASSERT_TRUE(windows.destroy("wall-0"));  // the program destroys the last one
  EXPECT_TRUE(windows.labels().empty());
  // Neither step counts: the user's close was not of the last window, and the last window was not
  // closed by the user.
  EXPECT_EQ(last_closed, 0);

  ASSERT_TRUE(windows.create(settings_options()));
  SendMessageW(windows.find("settings"), WM_CLOSE, 0, 0);
  EXPECT_EQ(last_closed, 1);
  EXPECT_TRUE(windows.labels().empty());
  // Three windows were made in all, the settings window twice and the wallpaper once, so three
  // views must have been closed.
  EXPECT_EQ(records_with("closed").size(), 3u) << "every view went with its window";
}

TEST_F(WebWindowsTest, RestoresAMinimisedWindowAndDeliversEventsToEveryView) {
  ASSERT_TRUE(windows.create(settings_options()));
  ASSERT_TRUE(windows.create(wall_options(0, {0, 0}, {100, 100})));
  ShowWindow(windows.find("settings"), SW_MINIMIZE);
  // Comparing whole results checks both that the query worked and what it answered. Testing the
  // result for truth would also pass for a successful "false".
  EXPECT_EQ(windows.is_minimized("settings"), Result<bool>(true));
  ASSERT_TRUE(windows.restore("settings"));
  EXPECT_EQ(windows.is_minimized("settings"), Result<bool>(false));
  EXPECT_TRUE(IsWindowVisible(windows.find("settings")));

  // The payload is passed on as text, so the records below hold the string "true" and not a
  // boolean.
  windows.deliver("wall:pause", "true");
  const auto events = records_with("event");
  ASSERT_EQ(events.size(), 2u);
  for (const auto& e : events) {
    EXPECT_EQ(e["event"], "wall:pause");
    EXPECT_EQ(e["payload"], "true");
  }
  EXPECT_EQ(events[0]["label"], "settings");
  EXPECT_EQ(events[1]["label"], "wall-0");

  // The page's side of a call reaches the shell's handler with its window's label.
  engine.call_handler("wall-0")("wall-0", R"({"command":"x"})", [](PageReply) {});
  // Exactly one entry, carrying the label and the unchanged message text, shows that the call was
  // passed on once.
  EXPECT_EQ(calls, std::vector<std::string>{R"(wall-0:{"command":"x"})"});
}

}  // namespace
}  // namespace eg::win32
