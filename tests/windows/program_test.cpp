// The test build of emberglow.exe run as a real Windows program: first start,
// saved choice, second launch, the tray's items, Explorer's restart, quit and
// a failed build. The test is the notification area (a recording
// "Shell_TrayWnd") and reads what the recording engine writes.
#include <windows.h>

#include <shellapi.h>
#include <wtsapi32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "fake_tray_host.h"
#include "lib/settings.h"
#include "platform/windows/user_folders.h"
#include "platform/windows/win32_text.h"
#include "test_desktop.h"
#include "test_program.h"

namespace eg {
namespace {

using nlohmann::json;
using test::class_of;
using test::own_folder;
using test::Program;
using test::pump_until;
using test::start_timeout_ms;
using test::text_of;

// Menu command ids: the entry's position in the tray menu, from 1.
constexpr UINT pick_command = 1, pause_command = 2, autostart_command = 6, quit_command = 9;
constexpr UINT tray_callback = WM_APP + 2;

std::vector<RECT> monitor_rects() {
  std::vector<RECT> rects;
  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
        MONITORINFO info{};
        info.cbSize = sizeof info;
        GetMonitorInfoW(monitor, &info);
        reinterpret_cast<std::vector<RECT>*>(data)->push_back(info.rcMonitor);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&rects));
  return rects;
}

std::vector<std::tuple<LONG, LONG, LONG, LONG>> sorted(const std::vector<RECT>& rects) {
  std::vector<std::tuple<LONG, LONG, LONG, LONG>> out;
  for (const auto& r : rects) out.emplace_back(r.left, r.top, r.right, r.bottom);
  std::sort(out.begin(), out.end());
  return out;
}

// On a primary work area that holds it (the Xorg pass: 1920x1080), the window
// has its logical inner size at the system's DPI and sits in the middle.
void expect_centred_at_logical_size(HWND window, LONG width, LONG height) {
  MONITORINFO primary{};
  primary.cbSize = sizeof primary;
  GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &primary);
  const RECT& work = primary.rcWork;
  const double scale = GetDpiForSystem() / 96.0;
  RECT outer{};
  GetWindowRect(window, &outer);
  if (outer.right - outer.left > work.right - work.left ||
      outer.bottom - outer.top > work.bottom - work.top) {
    return;  // the null driver's 1024x768 screen: the system shrinks the window
  }
  RECT client{};
  GetClientRect(window, &client);
  EXPECT_EQ(client.right, std::lround(width * scale));
  EXPECT_EQ(client.bottom, std::lround(height * scale));
  EXPECT_LE(std::abs((outer.left + outer.right) - (work.left + work.right)), 1);
  EXPECT_LE(std::abs((outer.top + outer.bottom) - (work.top + work.bottom)), 1);
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dir = win32::config_dir("app.emberglow.desktop");
    ASSERT_TRUE(dir) << dir.error();
    config_file = *dir / "config.json";
    std::filesystem::remove(config_file);
    auto local = win32::cache_dir("app.emberglow.desktop");
    ASSERT_TRUE(local) << local.error();
    log_file = *local / "emberglow.log";
    std::filesystem::remove(log_file);
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    record_file = std::wstring(temp) + L"emberglow-records-" +
                  std::to_wstring(GetCurrentProcessId()) + L".jsonl";
    DeleteFileW(record_file.c_str());
    RegDeleteKeyValueW(HKEY_CURRENT_USER, run_key, L"EMBERGLOW");
  }
  void TearDown() override {
    std::filesystem::remove(config_file);
    DeleteFileW(record_file.c_str());
    RegDeleteKeyValueW(HKEY_CURRENT_USER, run_key, L"EMBERGLOW");
  }

  std::unique_ptr<Program> launch(const std::wstring& args = L"") {
    auto program = std::make_unique<Program>(exe, record_file, args);
    EXPECT_TRUE(program->started());
    return program;
  }
  void save_choice(bool paused = false) {
    Settings settings;
    settings.sid = "76561198012345678";
    settings.map = "de_mirage";
    settings.paused = paused;
    std::filesystem::create_directories(config_file.parent_path());
    save_settings_file(config_file, settings);
  }
  json saved_settings() {
    std::ifstream in(config_file);
    return json::parse(in, nullptr, false);
  }
  std::vector<json> records(const char* key) {
    std::vector<json> out;
    std::ifstream in{std::filesystem::path(record_file)};
    std::string line;
    while (std::getline(in, line)) {
      auto entry = json::parse(line, nullptr, false);
      if (entry.is_object() && entry.contains(key)) out.push_back(entry);
    }
    return out;
  }
  // Opens the tray menu as a right click does and returns what it showed.
  json open_menu(Program& program) {
    const std::size_t before = records("menu").size();
    PostMessageW(program.tray_window(), tray_callback, MAKEWPARAM(10, 10),
                 MAKELPARAM(WM_CONTEXTMENU, 1));
    if (!pump_until([&] { return records("menu").size() > before; })) return json();
    // Close it again as the Escape key does.
    HWND popup = nullptr;
    pump_until([&] { return (popup = FindWindowW(L"#32768", nullptr)) && IsWindowVisible(popup); },
               2000);
    if (popup) PostMessageW(popup, WM_KEYDOWN, VK_ESCAPE, 0);
    pump_until([&] { return !IsWindowVisible(popup); }, 2000);
    return records("menu").back()["menu"];
  }
  void choose(Program& program, UINT command) {
    PostMessageW(program.tray_window(), WM_COMMAND, MAKEWPARAM(command, 0), 0);
  }
  bool has(DWORD request) {
    const auto& seen = tray.requests();
    return std::find(seen.begin(), seen.end(), request) != seen.end();
  }
  std::wstring run_value() {
    wchar_t text[1024] = {};
    DWORD bytes = sizeof text;
    if (RegGetValueW(HKEY_CURRENT_USER, run_key, L"EMBERGLOW", RRF_RT_REG_SZ, nullptr, text,
                     &bytes) != ERROR_SUCCESS) {
      return L"<none>";
    }
    return text;
  }

  static constexpr wchar_t run_key[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  std::filesystem::path exe = own_folder() / "emberglow_test.exe";
  std::string log_text() {
    std::ifstream in(log_file);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // The reasons the program was told to look at its wallpaper again.
  std::vector<std::string> desktop_events() {
    std::vector<std::string> reasons;
    for (const auto& r : records("desktop_event")) reasons.push_back(r["desktop_event"]);
    return reasons;
  }
  void broadcast_taskbar_created() {
    PostMessageW(HWND_BROADCAST, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  }

  std::filesystem::path config_file;
  std::filesystem::path log_file;
  std::wstring record_file;
  test::FakeTrayHost tray;
};

TEST_F(ProgramTest, FirstStartOpensTheSettingsWindowAndASecondLaunchBringsItBack) {
  auto program = launch();
  ASSERT_TRUE(pump_until(
      [&] { return has(NIM_ADD) && program->visible_windows(L"EMBERGLOW.Window").size() == 1; },
      start_timeout_ms));
  HWND settings = program->visible_windows(L"EMBERGLOW.Window").front();
  EXPECT_EQ(text_of(settings), L"EMBERGLOW Live Wallpaper");
  EXPECT_TRUE(GetWindowLongPtrW(settings, GWL_STYLE) & WS_CAPTION);
  expect_centred_at_logical_size(settings, 1280, 800);
  const auto views = records("view");
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0]["view"], "settings");
  EXPECT_EQ(views[0]["page"], "en/wall.html");
  EXPECT_GT(views[0]["page_bytes"].get<int>(), 0) << "the page comes from the program's resources";
  const auto process = records("process");
  ASSERT_EQ(process.size(), 1u);
  EXPECT_EQ(process[0]["process"]["code_page"], CP_UTF8) << "the manifest's code page";
  // Wine reports per-monitor awareness; it has no separate version 2 context.
  EXPECT_EQ(process[0]["process"]["dpi_awareness"], DPI_AWARENESS_PER_MONITOR_AWARE)
      << "the manifest's DPI awareness: physical pixels";

  // A second launch while the window is open: it hands over and ends.
  {
    auto second = launch(L"--autostart");
    EXPECT_EQ(second->wait_exit(), std::optional<DWORD>(0));
  }
  EXPECT_EQ(program->windows(L"EMBERGLOW.Window").size(), 1u) << "never a second settings window";

  // Minimised, it comes back restored.
  ShowWindowAsync(settings, SW_MINIMIZE);
  ASSERT_TRUE(pump_until([&] { return IsIconic(settings); }));
  {
    auto second = launch();
    EXPECT_EQ(second->wait_exit(), std::optional<DWORD>(0));
  }
  EXPECT_TRUE(pump_until([&] { return !IsIconic(settings) && IsWindowVisible(settings); }));
  EXPECT_EQ(records("view").size(), 1u);

  // Closing it leaves the program in the tray; the next launch makes it again.
  PostMessageW(settings, WM_CLOSE, 0, 0);
  ASSERT_TRUE(pump_until([&] { return program->windows(L"EMBERGLOW.Window").empty(); }));
  EXPECT_FALSE(pump_until([&] { return !program->running(); }, 500)) << "closing is not quitting";
  EXPECT_FALSE(has(NIM_DELETE));
  {
    auto second = launch();
    EXPECT_EQ(second->wait_exit(), std::optional<DWORD>(0));
  }
  ASSERT_TRUE(
      pump_until([&] { return program->visible_windows(L"EMBERGLOW.Window").size() == 1; }));
  EXPECT_EQ(records("view").size(), 2u);

  // Explorer restarted: the icon is added again.
  tray.clear();
  PostMessageW(HWND_BROADCAST, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_TRUE(pump_until([&] { return has(NIM_ADD); }));

  choose(*program, quit_command);
  EXPECT_EQ(program->wait_exit(), std::optional<DWORD>(0));
  EXPECT_TRUE(has(NIM_DELETE)) << "the icon leaves with the program";
  EXPECT_FALSE(std::filesystem::exists(config_file)) << "nothing is saved at exit";
}

TEST_F(ProgramTest, ASavedChoiceShowsOneBorderlessWallpaperPerMonitorAndNoSettingsWindow) {
  save_choice();
  auto program = launch();
  const auto monitors = static_cast<std::size_t>(GetSystemMetrics(SM_CMONITORS));
  ASSERT_TRUE(
      pump_until([&] { return program->visible_windows(L"EMBERGLOW.Window").size() == monitors; },
                 start_timeout_ms));
  std::vector<RECT> covered;
  for (HWND wall : program->windows(L"EMBERGLOW.Window")) {
    const auto style = GetWindowLongPtrW(wall, GWL_STYLE);
    EXPECT_TRUE(style & WS_POPUP);
    EXPECT_FALSE(style & (WS_CAPTION | WS_THICKFRAME));
    EXPECT_TRUE(GetWindowLongPtrW(wall, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
    RECT rect{};
    GetWindowRect(wall, &rect);
    covered.push_back(rect);
  }
  // Wine has no program manager: every wall falls back to a plain window
  // over its own monitor, exactly.
  EXPECT_EQ(sorted(covered), sorted(monitor_rects()));
  std::vector<std::string> labels;
  for (const auto& view : records("view")) labels.push_back(view["view"]);
  std::vector<std::string> expected;
  for (std::size_t n = 0; n < monitors; ++n) expected.push_back("wall-" + std::to_string(n));
  EXPECT_EQ(labels, expected) << "no settings window";

  choose(*program, quit_command);
  EXPECT_EQ(program->wait_exit(), std::optional<DWORD>(0));
}

TEST_F(ProgramTest, TrayItemsPauseAndToggleStartAtLogin) {
  save_choice();
  auto program = launch();
  ASSERT_TRUE(pump_until([&] { return has(NIM_ADD) && program->tray_window(); }, start_timeout_ms));
  ASSERT_TRUE(pump_until([&] { return !records("view").empty(); }));

  json menu = open_menu(*program);
  ASSERT_EQ(menu.size(), 6u) << menu.dump();
  EXPECT_EQ(menu[1]["text"], "Pause wallpaper");
  EXPECT_EQ(menu[2]["text"], "Still picture");
  EXPECT_EQ(menu[2]["checked"], false);
  EXPECT_EQ(menu[3]["checked"], false);

  choose(*program, pause_command);
  ASSERT_TRUE(pump_until([&] {
    const json saved = saved_settings();
    return saved.is_object() && saved.value("paused", false);
  }));
  EXPECT_TRUE(pump_until([&] {
    for (const auto& e : records("event")) {
      if (e["event"] == "wall:pause" && e["payload"] == "true") return true;
    }
    return false;
  }));
  menu = open_menu(*program);
  ASSERT_EQ(menu.size(), 6u);
  EXPECT_EQ(menu[1]["text"], "Resume wallpaper");

  choose(*program, autostart_command);
  ASSERT_TRUE(pump_until([&] { return run_value() != L"<none>"; }));
  EXPECT_EQ(run_value(), L"\"" + exe.wstring() + L"\" --autostart");
  EXPECT_EQ(open_menu(*program)[3]["checked"], true);
  choose(*program, autostart_command);
  ASSERT_TRUE(pump_until([&] { return run_value() == L"<none>"; }));
  EXPECT_EQ(open_menu(*program)[3]["checked"], false);

  choose(*program, quit_command);
  EXPECT_EQ(program->wait_exit(), std::optional<DWORD>(0));
}

TEST_F(ProgramTest, QuitEndsTheRunningInstanceAndSucceedsWithoutOne) {
  {
    auto alone = launch(L"--quit");
    EXPECT_EQ(alone->wait_exit(), std::optional<DWORD>(0));
  }
  EXPECT_FALSE(has(NIM_ADD)) << "--quit never starts the program";

  save_choice();
  auto program = launch();
  ASSERT_TRUE(pump_until([&] { return has(NIM_ADD) && program->tray_window(); }, start_timeout_ms));
  auto quitter = launch(L"--quit");
  EXPECT_EQ(quitter->wait_exit(), std::optional<DWORD>(0));
  // It waited for the end, so the program is gone by now.
  EXPECT_FALSE(program->running());
  EXPECT_EQ(program->wait_exit(0), std::optional<DWORD>(0));
  EXPECT_TRUE(has(NIM_DELETE)) << "it ended as Quit ends it";
  EXPECT_EQ(saved_settings()["sid"], "76561198012345678") << "the choice is kept";
}

// Explorer restarted, and came back with the newer desktop tree: the
// wallpaper windows leave the old tree and are made again in the new one.
TEST_F(ProgramTest, AfterAnExplorerRestartTheWallpaperIsInTheNewDesktop) {
  const auto monitors = static_cast<std::size_t>(GetSystemMetrics(SM_CMONITORS));
  auto classic = std::make_unique<test::TestDesktop>();
  // Bottom up: Progman, the host worker, the worker holding the icon view.
  classic->top_level(L"Progman");
  HWND host = classic->top_level(L"WorkerW");
  classic->child(classic->top_level(L"WorkerW"), L"SHELLDLL_DefView");
  save_choice();
  auto program = launch();
  ASSERT_TRUE(
      pump_until([&] { return program->children(host, L"EMBERGLOW.Window").size() == monitors; },
                 start_timeout_ms));
  EXPECT_TRUE(program->windows(L"EMBERGLOW.Window").empty()) << "no wallpaper over the desktop";
  const std::size_t views = records("view").size();

  classic.reset();
  test::TestDesktop newer;
  HWND progman = newer.top_level(L"Progman");
  HWND icons = newer.child(progman, L"SHELLDLL_DefView");
  HWND worker = newer.child(progman, L"WorkerW");
  tray.clear();
  PostMessageW(HWND_BROADCAST, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  ASSERT_TRUE(
      pump_until([&] { return program->children(progman, L"EMBERGLOW.Window").size() == monitors; },
                 start_timeout_ms));
  const auto order = test::children_top_down(progman);
  ASSERT_EQ(order.size(), monitors + 2);
  EXPECT_EQ(order.front(), icons);
  EXPECT_EQ(order.back(), worker);
  EXPECT_TRUE(has(NIM_ADD)) << "the icon is back too";
  EXPECT_EQ(records("view").size(), views + monitors) << "the pages start again";
  EXPECT_TRUE(program->windows(L"EMBERGLOW.Window").empty());

  choose(*program, quit_command);
  EXPECT_EQ(program->wait_exit(), std::optional<DWORD>(0));
}

// At login the notification area may refuse the icon for a while: the program
// keeps running with its wallpaper up, and the icon comes with "TaskbarCreated".
TEST_F(ProgramTest, TheWallpaperPlaysWhileTheNotificationAreaRefusesTheIcon) {
  const auto monitors = static_cast<std::size_t>(GetSystemMetrics(SM_CMONITORS));
  tray.refuse(true);
  save_choice();
  auto program = launch();
  ASSERT_TRUE(pump_until(
      [&] {
        return tray.refused() > 0 &&
               program->visible_windows(L"EMBERGLOW.Window").size() == monitors;
      },
      start_timeout_ms));
  EXPECT_FALSE(pump_until([&] { return !program->running(); }, 1500)) << "it keeps running";
  EXPECT_FALSE(has(NIM_ADD));
  const std::size_t views = records("view").size();

  tray.refuse(false);
  broadcast_taskbar_created();
  ASSERT_TRUE(pump_until([&] { return has(NIM_ADD); }));
  EXPECT_TRUE(program->running());
  EXPECT_EQ(records("view").size(), views) << "the wallpaper was up all along";
  EXPECT_EQ(program->visible_windows(L"EMBERGLOW.Window").size(), monitors);
  choose(*program, quit_command);
  EXPECT_EQ(program->wait_exit(), std::optional<DWORD>(0));
  const std::string log = log_text();
  EXPECT_NE(log.find(" retry tray icon in 1 s"), std::string::npos) << log;
  EXPECT_NE(log.find(" start EMBERGLOW"), std::string::npos) << log;
  EXPECT_NE(log.find(" stop exit code 0"), std::string::npos) << log;
}

// Explorer makes its desktop windows anew without restarting (a new desktop
// picture, "Show desktop icons", a theme): the worker goes and a new one
// comes. Every wallpaper is back in place within one watcher cycle.
TEST_F(ProgramTest, AWallpaperTheDesktopTookIsBackWithinOneCycle) {
  const auto monitors = static_cast<std::size_t>(GetSystemMetrics(SM_CMONITORS));
  save_choice();
  {
    SCOPED_TRACE("classic tree");
    test::TestDesktop desktop;
    desktop.top_level(L"Progman");
    HWND host = desktop.top_level(L"WorkerW");
    HWND icons_holder = desktop.top_level(L"WorkerW");
    desktop.child(icons_holder, L"SHELLDLL_DefView");
    auto program = launch();
    ASSERT_TRUE(
        pump_until([&] { return program->children(host, L"EMBERGLOW.Window").size() == monitors; },
                   start_timeout_ms));
    // The host worker goes, taking the wallpaper with it; a new one comes
    // right behind the icons' worker.
    DestroyWindow(host);
    HWND new_host = desktop.top_level(L"WorkerW");
    SetWindowPos(new_host, icons_holder, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_TRUE(pump_until(
        [&] { return program->children(new_host, L"EMBERGLOW.Window").size() == monitors; }, 2500));
    EXPECT_TRUE(program->windows(L"EMBERGLOW.Window").empty()) << "none over the desktop";
    choose(*program, quit_command);
    EXPECT_EQ(program->wait_exit(), std::optional<DWORD>(0));
    EXPECT_NE(log_text().find(" rebuild wall-0 was destroyed"), std::string::npos) << log_text();
  }
  {
    SCOPED_TRACE("newer tree");
    test::TestDesktop desktop;
    HWND progman = desktop.top_level(L"Progman");
    HWND icons = desktop.child(progman, L"SHELLDLL_DefView");
    HWND worker = desktop.child(progman, L"WorkerW");
    auto program = launch();
    ASSERT_TRUE(pump_until(
        [&] { return program->children(progman, L"EMBERGLOW.Window").size() == monitors; },
        start_timeout_ms));
    // The still picture's worker made anew on top: it would hide the wallpaper.
    DestroyWindow(worker);
    HWND new_worker = desktop.child(progman, L"WorkerW");
    SetWindowPos(new_worker, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_TRUE(pump_until(
        [&] {
          const auto order = test::children_top_down(progman);
          return order.size() == monitors + 2 && order.front() == icons &&
                 order.back() == new_worker;
        },
        2500));
    choose(*program, quit_command);
    EXPECT_EQ(program->wait_exit(), std::optional<DWORD>(0));
    // Only the order was wrong: put right in place, no view rebuilt.
    EXPECT_NE(log_text().find(" reattach a wallpaper window was put back below the icons"),
              std::string::npos)
        << log_text();
    EXPECT_EQ(log_text().find(" rebuild wall-0 left the desktop"), std::string::npos) << log_text();
  }
}

// "TaskbarCreated" comes before Progman and its icon view: the wallpaper waits
// hidden instead of covering the desktop, and goes behind the icons as soon as
// they are there.
TEST_F(ProgramTest, AfterTaskbarCreatedTheWallpaperWaitsForTheDesktop) {
  const auto monitors = static_cast<std::size_t>(GetSystemMetrics(SM_CMONITORS));
  save_choice();
  auto old_desktop = std::make_unique<test::TestDesktop>();
  HWND old_progman = old_desktop->top_level(L"Progman");
  old_desktop->child(old_progman, L"SHELLDLL_DefView");
  old_desktop->child(old_progman, L"WorkerW");
  auto program = launch();
  ASSERT_TRUE(pump_until(
      [&] { return program->children(old_progman, L"EMBERGLOW.Window").size() == monitors; },
      start_timeout_ms));
  const std::size_t views = records("view").size();

  old_desktop.reset();  // Explorer ends; its windows take the wallpaper along
  broadcast_taskbar_created();
  ASSERT_TRUE(pump_until([&] { return records("view").size() == views + monitors; }));
  // Two seconds without a desktop: nothing covers it meanwhile.
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < 2000) {
    EXPECT_TRUE(program->visible_windows(L"EMBERGLOW.Window").empty());
    pump_until([] { return false; }, 200);
  }
  test::TestDesktop desktop;
  HWND progman = desktop.top_level(L"Progman");
  HWND icons = desktop.child(progman, L"SHELLDLL_DefView");
  HWND worker = desktop.child(progman, L"WorkerW");
  ASSERT_TRUE(pump_until(
      [&] { return program->children(progman, L"EMBERGLOW.Window").size() == monitors; }, 3000));
  const auto order = test::children_top_down(progman);
  EXPECT_EQ(order.front(), icons);
  EXPECT_EQ(order.back(), worker);
  // Shown in the (hidden) test Progman.
  for (HWND wall : program->children(progman, L"EMBERGLOW.Window"))
    EXPECT_TRUE(test::has_visible_style(wall));
  EXPECT_EQ(records("view").size(), views + monitors) << "attached as they were, not rebuilt";
  choose(*program, quit_command);
  EXPECT_EQ(program->wait_exit(), std::optional<DWORD>(0));
  EXPECT_NE(log_text().find(" reattach the desktop is back"), std::string::npos) << log_text();
}

// Resume, unlock, a remote sign-in and the display's changes each ask for the
// check at once, and the check finds a desktop made anew.
TEST_F(ProgramTest, SystemNewsAsksForTheCheckAtOnce) {
  const auto monitors = static_cast<std::size_t>(GetSystemMetrics(SM_CMONITORS));
  save_choice();
  test::TestDesktop old_desktop;
  old_desktop.top_level(L"Progman");
  HWND host = old_desktop.top_level(L"WorkerW");
  old_desktop.child(old_desktop.top_level(L"WorkerW"), L"SHELLDLL_DefView");
  auto program = launch();
  ASSERT_TRUE(
      pump_until([&] { return program->children(host, L"EMBERGLOW.Window").size() == monitors; },
                 start_timeout_ms));
  const auto events_window = program->windows(L"EMBERGLOW.DesktopEvents");
  ASSERT_EQ(events_window.size(), 1u);
  HWND events = events_window.front();

  // A desktop of the newer kind appears while the old one stays: the
  // wallpaper belongs in the new one.
  test::TestDesktop desktop;
  HWND progman = desktop.top_level(L"Progman");
  desktop.child(progman, L"SHELLDLL_DefView");
  desktop.child(progman, L"WorkerW");
  PostMessageW(events, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);
  ASSERT_TRUE(
      pump_until([&] { return program->children(progman, L"EMBERGLOW.Window").size() == monitors; },
                 start_timeout_ms));
  EXPECT_EQ(desktop_events().front(), "resumed");

  struct News {
    UINT message;
    WPARAM wparam;
    const char* reason;
  };
  const News news[] = {
      {WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, "resumed"},
      {WM_WTSSESSION_CHANGE, WTS_SESSION_UNLOCK, "session unlocked"},
      {WM_WTSSESSION_CHANGE, WTS_CONSOLE_CONNECT, "console connected"},
      {WM_WTSSESSION_CHANGE, WTS_REMOTE_CONNECT, "remote session connected"},
      {WM_DISPLAYCHANGE, 32, "display changed"},
      {WM_SETTINGCHANGE, SPI_SETDESKWALLPAPER, "desktop picture changed"},
      {WM_SETTINGCHANGE, SPI_SETWORKAREA, "work area changed"},
      {WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK, nullptr},
      {WM_POWERBROADCAST, PBT_APMSUSPEND, nullptr},
  };
  for (const News& n : news) {
    const std::size_t before = desktop_events().size();
    // Sent, not posted: the system refuses to post WM_SETTINGCHANGE.
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(events, n.message, n.wparam, 0, SMTO_ABORTIFHUNG, 2000, &ignored);
    if (n.reason) {
      ASSERT_TRUE(pump_until([&] { return desktop_events().size() == before + 1; })) << n.reason;
      EXPECT_EQ(desktop_events().back(), n.reason);
    } else {
      EXPECT_FALSE(pump_until([&] { return desktop_events().size() > before; }, 300))
          << n.message << " " << n.wparam;
    }
  }
  choose(*program, quit_command);
  EXPECT_EQ(program->wait_exit(), std::optional<DWORD>(0));
}

// The hidden window's class is known to every program, and any of them can
// send it a power message with a pointer to nothing or an end of the session
// the system never announced: the program neither crashes nor ends.
TEST_F(ProgramTest, PowerAndSessionEndMessagesFromAnotherProgramNeitherCrashNorEndIt) {
  save_choice();
  auto program = launch();
  ASSERT_TRUE(pump_until([&] { return program->windows(L"EMBERGLOW.DesktopEvents").size() == 1; },
                         start_timeout_ms));
  HWND events = program->windows(L"EMBERGLOW.DesktopEvents").front();
  const struct {
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
  } messages[] = {
      {WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, 0x10},
      {WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, static_cast<LPARAM>(0x7ffe00001000)},
      {WM_QUERYENDSESSION, 0, static_cast<LPARAM>(ENDSESSION_LOGOFF)},
      {WM_ENDSESSION, TRUE, static_cast<LPARAM>(ENDSESSION_LOGOFF)},
      {WM_ENDSESSION, TRUE, 0},
  };
  for (const auto& m : messages) {
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(events, m.message, m.wparam, m.lparam, SMTO_ABORTIFHUNG, 5000, &ignored);
    EXPECT_FALSE(pump_until([&] { return !program->running(); }, 500))
        << "ended after message " << m.message;
  }
  ASSERT_TRUE(program->running());
  choose(*program, quit_command);
  EXPECT_EQ(program->wait_exit(), std::optional<DWORD>(0));
}

LRESULT CALLBACK refuse_hand_overs(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_COPYDATA) return FALSE;
  return DefWindowProcW(window, message, wparam, lparam);
}

TEST_F(ProgramTest, AFailedBuildIsReportedOnStandardErrorAndInAMessageBox) {
  // A "first instance" that refuses every hand-over.
  HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Local\\app.emberglow.desktop.instance");
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = refuse_hand_overs;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"app.emberglow.desktop.Instance";
  RegisterClassExW(&wc);
  HWND first = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                               wc.hInstance, nullptr);

  auto program = launch();
  const std::string report =
      "error while building EMBERGLOW: single instance: the running instance refused the hand-over";
  HWND box = program->message_box();
  ASSERT_TRUE(box);
  std::vector<std::wstring> texts;
  EnumChildWindows(
      box,
      [](HWND child, LPARAM data) -> BOOL {
        reinterpret_cast<std::vector<std::wstring>*>(data)->push_back(text_of(child));
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&texts));
  EXPECT_NE(std::find(texts.begin(), texts.end(), win32::to_utf16(report)), texts.end());
  EXPECT_EQ(text_of(box), L"EMBERGLOW");
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(program->wait_exit(), std::optional<DWORD>(1));
  // The C runtime writes text mode: CR LF.
  EXPECT_EQ(program->standard_error(), report + "\r\n");
  EXPECT_TRUE(program->windows(L"EMBERGLOW.TrayIcon").empty());

  DestroyWindow(first);
  CloseHandle(mutex);
}

}  // namespace
}  // namespace eg
