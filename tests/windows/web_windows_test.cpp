// Page windows: placement from logical options, the two kinds of window the
// program makes, the label table and the last-window-closed request.
#include "platform/windows/web_windows.h"

#include <gtest/gtest.h>

#include "recording_web_engine.h"
#include "test_desktop.h"

namespace eg::win32 {
namespace {

WindowOptions settings_options() {
  WindowOptions options;
  options.label = "settings";
  options.page = "en/wall.html";
  options.title = "EMBERGLOW Live Wallpaper";
  options.init_script = [] { return std::string("window.EG_INIT = {};"); };
  options.inner_size = {1280, 800};
  options.min_inner_size = LogicalSize{900, 600};
  return options;
}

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
    const auto placed = place_window(c.options, popup, 0, c.monitors, c.work_area);
    EXPECT_EQ(placed.outer, c.outer) << c.name;
    EXPECT_EQ(placed.dpi, c.dpi) << c.name;
  }

  // Framed and centred: the inner size in physical pixels plus the frame at that DPI.
  const DWORD framed = WS_OVERLAPPEDWINDOW;
  for (const auto& [monitors, work_area, dpi] :
       {std::tuple{two, work, 96u}, std::tuple{scaled, RECT{0, 0, 2880, 1560}, 144u}}) {
    const auto placed = place_window(settings_options(), framed, 0, monitors, work_area);
    RECT frame{0, 0, 0, 0};
    AdjustWindowRectExForDpi(&frame, framed, FALSE, 0, dpi);
    const double scale = dpi / 96.0;
    EXPECT_EQ(placed.outer.right - placed.outer.left,
              std::lround(1280 * scale) + frame.right - frame.left);
    EXPECT_EQ(placed.outer.bottom - placed.outer.top,
              std::lround(800 * scale) + frame.bottom - frame.top);
    EXPECT_LE(std::abs((placed.outer.left + placed.outer.right) - work_area.right), 1);
    EXPECT_LE(std::abs((placed.outer.top + placed.outer.bottom) - work_area.bottom), 1);
  }
  // Larger than the work area: the title bar stays on screen.
  const auto big = place_window(settings_options(), framed, 0, two, RECT{0, 0, 1024, 768});
  EXPECT_EQ(big.outer.left, 0);
  EXPECT_EQ(big.outer.top, 0);
}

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
  int last_closed = 0;

  void SetUp() override {
    windows.on_last_closed([this] { ++last_closed; });
  }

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
  EXPECT_EQ(style & WS_OVERLAPPEDWINDOW, static_cast<DWORD>(WS_OVERLAPPEDWINDOW));
  EXPECT_EQ(ex_style & (WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE), 0u);
  EXPECT_TRUE(IsWindowVisible(window));
  wchar_t title[64] = {};
  GetWindowTextW(window, title, 64);
  EXPECT_STREQ(title, L"EMBERGLOW Live Wallpaper");

  const double scale = GetDpiForWindow(window) / 96.0;
  RECT frame{0, 0, std::lround(900 * scale), std::lround(600 * scale)};
  AdjustWindowRectExForDpi(&frame, style, FALSE, ex_style, GetDpiForWindow(window));
  MINMAXINFO limits{};
  SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  EXPECT_EQ(limits.ptMinTrackSize.x, frame.right - frame.left);
  EXPECT_EQ(limits.ptMinTrackSize.y, frame.bottom - frame.top);

  const auto views = records_with("view");
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0]["page"], "en/wall.html");
  EXPECT_EQ(views[0]["init_script"], "window.EG_INIT = {};");
  EXPECT_EQ(views[0]["window"], reinterpret_cast<std::uintptr_t>(window));
  RECT client{};
  GetClientRect(window, &client);
  const auto sizes = records_with("resize");
  ASSERT_FALSE(sizes.empty());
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
  EXPECT_NE(GetForegroundWindow(), window);
  bool wall_below = false;
  for (HWND w = GetWindow(user_window, GW_HWNDNEXT); w; w = GetWindow(w, GW_HWNDNEXT)) {
    wall_below = wall_below || w == window;
  }
  EXPECT_TRUE(wall_below) << "the wallpaper comes after the user's window in z-order";
  EXPECT_EQ(SendMessageW(window, WM_MOUSEACTIVATE, 0, 0), MA_NOACTIVATE);
  EXPECT_FALSE(windows.focus("wall-0"));
}

TEST_F(WebWindowsTest, KeepsOneWindowPerLabelAndAnswersForUnknownOnes) {
  ASSERT_TRUE(windows.create(settings_options()));
  const Status again = windows.create(settings_options());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "a window labelled `settings` exists");
  ASSERT_TRUE(windows.create(wall_options(0, {0, 0}, {100, 100})));
  EXPECT_EQ(windows.labels(), (std::vector<std::string>{"settings", "wall-0"}));

  const std::string missing = "no window labelled `wall-9`";
  EXPECT_EQ(windows.destroy("wall-9").error(), missing);
  EXPECT_EQ(windows.show("wall-9").error(), missing);
  EXPECT_EQ(windows.is_minimized("wall-9").error(), missing);
  EXPECT_EQ(windows.restore("wall-9").error(), missing);
  EXPECT_EQ(windows.focus("wall-9").error(), missing);
  EXPECT_EQ(windows.find("wall-9"), nullptr);
}

TEST_F(WebWindowsTest, AViewThatCannotBeMadeLeavesNoWindow) {
  engine.fail_views("wall-1");
  const Status created = windows.create(wall_options(1, {0, 0}, {100, 100}));
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error(), "view refused by the test");
  EXPECT_TRUE(windows.labels().empty());
  EXPECT_FALSE(FindWindowW(L"EMBERGLOW.Window", L"EMBERGLOW wallpaper"));
}

TEST_F(WebWindowsTest, OnlyTheUserClosingTheLastWindowRequestsTheExit) {
  HWND settings = nullptr;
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
  EXPECT_EQ(last_closed, 0);

  ASSERT_TRUE(windows.create(settings_options()));
  SendMessageW(windows.find("settings"), WM_CLOSE, 0, 0);
  EXPECT_EQ(last_closed, 1);
  EXPECT_TRUE(windows.labels().empty());
  EXPECT_EQ(records_with("closed").size(), 3u) << "every view went with its window";
}

TEST_F(WebWindowsTest, RestoresAMinimisedWindowAndDeliversEventsToEveryView) {
  ASSERT_TRUE(windows.create(settings_options()));
  ASSERT_TRUE(windows.create(wall_options(0, {0, 0}, {100, 100})));
  ShowWindow(windows.find("settings"), SW_MINIMIZE);
  EXPECT_EQ(windows.is_minimized("settings"), Result<bool>(true));
  ASSERT_TRUE(windows.restore("settings"));
  EXPECT_EQ(windows.is_minimized("settings"), Result<bool>(false));
  EXPECT_TRUE(IsWindowVisible(windows.find("settings")));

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
  EXPECT_EQ(calls, std::vector<std::string>{R"(wall-0:{"command":"x"})"});
}

}  // namespace
}  // namespace eg::win32
