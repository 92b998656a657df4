// The product's emberglow.exe with its WebView2 host, run under Wine against
// the stand-in runtime (webview2_standin.cpp), registered in the test's
// prefix as an installed runtime. The test plays the page and the runtime's
// processes through the stand-in and reads what it recorded.
#include <windows.h>
#include <psapi.h>

#include <shellscalingapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/settings.h"
#include "platform/windows/monitor_list.h"
#include "platform/windows/user_folders.h"
#include "platform/windows/win32_text.h"
#include "stand_in_runtime.h"
#include "test_program.h"

namespace eg {
namespace {

using nlohmann::json;
using test::own_folder;
using test::Program;
using test::pump_until;
using test::register_runtime;
using test::remove_runtime;
using test::start_timeout_ms;

constexpr char origin[] = "https://emberglow.invalid";
constexpr UINT pick_command = 1, pause_command = 2, quit_command = 9;

class WebView2Program : public ::testing::Test {
 protected:
  void SetUp() override {
    auto config = win32::config_dir("app.emberglow.desktop");
    auto cache = win32::cache_dir("app.emberglow.desktop");
    ASSERT_TRUE(config && cache);
    config_file = *config / "config.json";
    cache_root = *cache;
    std::filesystem::remove(config_file);
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    record_file = std::wstring(temp) + L"emberglow-webview2-" +
                  std::to_wstring(GetCurrentProcessId()) + L".jsonl";
    DeleteFileW(record_file.c_str());
    // Installed per user, as the runtime's update client records it.
    remove_runtime();
    register_runtime(HKEY_CURRENT_USER);
    // A fresh cached index: wall_data answers without the network.
    std::filesystem::create_directories(cache_root / "wall");
    std::ofstream(cache_root / "wall" / "index.json") << R"({"pros":[]})";
    std::filesystem::remove_all(cache_root / "posters");
  }
  void TearDown() override {
    remove_runtime();
    std::filesystem::remove(config_file);
    std::filesystem::remove(cache_root / "wall" / "index.json");
    std::filesystem::remove_all(cache_root / "posters");
    DeleteFileW(record_file.c_str());
  }

  std::unique_ptr<Program> launch() {
    auto program = std::make_unique<Program>(exe, record_file);
    EXPECT_TRUE(program->started());
    return program;
  }
  void save_choice() {
    Settings settings;
    settings.sid = "76561198012345678";
    settings.map = "de_mirage";
    std::filesystem::create_directories(config_file.parent_path());
    save_settings_file(config_file, settings);
  }
  std::vector<json> records() {
    std::vector<json> out;
    std::ifstream in{std::filesystem::path(record_file)};
    std::string line;
    while (std::getline(in, line)) {
      auto entry = json::parse(line, nullptr, false);
      if (entry.is_object()) out.push_back(entry);
    }
    return out;
  }
  std::vector<json> records(const char* key, int view = -1) {
    std::vector<json> out;
    for (auto& entry : records()) {
      if (entry.contains(key) && (view < 0 || entry.value("view", -1) == view))
        out.push_back(entry);
    }
    return out;
  }
  // Where in the record a view's first entry with `key` is; -1 when absent.
  int position(const char* key, int view) {
    const auto all = records();
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (all[i].contains(key) && all[i].value("view", -1) == view) return static_cast<int>(i);
    }
    return -1;
  }
  // The view's page load has begun (the host has seen its navigation start).
  bool navigated(int view) {
    return pump_until([&] { return !records("navigation_starting", view).empty(); },
                      start_timeout_ms);
  }
  // A command for the stand-in runtime inside the program.
  void tell(const json& command) {
    HWND runtime = FindWindowExW(HWND_MESSAGE, nullptr, L"EMBERGLOW.StandInRuntime", nullptr);
    ASSERT_TRUE(runtime) << "no stand-in runtime window";
    const std::string text = command.dump();
    COPYDATASTRUCT data{0, static_cast<DWORD>(text.size()), const_cast<char*>(text.data())};
    DWORD_PTR result = 0;
    SendMessageTimeoutW(runtime, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG,
                        5000, &result);
  }
  json request(int view, const std::string& uri) {
    tell({{"do", "request"}, {"view", view}, {"uri", uri}});
    for (const auto& r : records("request", view)) {
      if (r["request"] == uri) return r;
    }
    return json();
  }
  // The posts a view received that start with `prefix`, waiting for `count` of them.
  std::vector<std::string> posts(int view, const std::string& prefix, std::size_t count = 1) {
    std::vector<std::string> found;
    pump_until([&] {
      found.clear();
      for (const auto& p : records("post", view)) {
        const std::string text = p["post"];
        if (text.starts_with(prefix)) found.push_back(text);
      }
      return found.size() >= count;
    });
    return found;
  }

  void choose_quit(Program& program) {
    PostMessageW(program.tray_window(), WM_COMMAND, MAKEWPARAM(quit_command, 0), 0);
    EXPECT_EQ(program.wait_exit(), std::optional<DWORD>(0));
  }

  // Runs `program` with wallpaper windows (the covered test asks the window
  // manager) and a file the cache lacks (the data service starts its HTTPS
  // client) until it has loaded each system DLL; each must come from the
  // system folder.
  void run_until_system_dlls_loaded(const std::filesystem::path& program_path);

  std::filesystem::path exe = own_folder() / EG_PROGRAM_FROM_TESTS;
  std::filesystem::path config_file;
  std::filesystem::path cache_root;
  std::wstring record_file;
  test::FakeTrayHost tray;
};

TEST_F(WebView2Program, TheSettingsWindowLoadsItsLanguagePageWithTheBridgeFirst) {
  auto program = launch();
  ASSERT_TRUE(navigated(0));
  const auto environments = records("environment");
  ASSERT_EQ(environments.size(), 1u);
  EXPECT_EQ(environments[0]["entry"], "internal");
  EXPECT_EQ(environments[0]["first"], true);
  EXPECT_EQ(environments[0]["runtime_type"], 0);
  EXPECT_EQ(environments[0]["apartment"], "single-threaded");
  const std::string user_data = environments[0]["user_data"];
  EXPECT_TRUE(user_data.ends_with("app.emberglow.desktop\\WebView2")) << user_data;

  const auto controllers = records("controller");
  ASSERT_EQ(controllers.size(), 1u);
  const auto windows = program->windows(L"EMBERGLOW.Window");
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(controllers[0]["parent"], reinterpret_cast<std::uintptr_t>(windows[0]));

  EXPECT_EQ(records("navigate", 0)[0]["navigate"], std::string(origin) + "/en/wall.html");
  const auto scripts = records("script", 0);
  ASSERT_EQ(scripts.size(), 2u);
  const std::string bridge = scripts[0]["script"], init = scripts[1]["script"];
  EXPECT_NE(bridge.find("Object.defineProperty(window, 'egShell'"), std::string::npos);
  EXPECT_EQ(init, R"(window.EG_INIT = {"m":null,"p":null,"paused":false,"s":2,"ui":true};)");
  EXPECT_LT(position("script", 0), position("navigate", 0)) << "both scripts before the page";

  // The view's settings: the page's ink behind it, no browser extras.
  std::map<std::string, json> set;
  for (const auto& s : records("set", 0)) set[s["set"]] = s["value"];
  EXPECT_EQ(set["background"], json::array({255, 8, 11, 16}));
  for (const char* off : {"status_bar", "zoom", "dev_tools", "context_menus", "accelerator_keys",
                          "host_objects", "script_dialogs"})
    EXPECT_EQ(set[off], 0) << off;
  EXPECT_EQ(set["visible"], 1);
  EXPECT_EQ(set["focus"], 0) << "the focused settings window hands the focus to its page";
  RECT client{};
  GetClientRect(windows[0], &client);
  EXPECT_EQ(set["bounds"], json::array({0, 0, client.right, client.bottom}));
  const auto filters = records("filter", 0);
  ASSERT_EQ(filters.size(), 1u);
  EXPECT_EQ(filters[0]["filter"], "*") << "every request goes through the host";
  EXPECT_EQ(filters[0]["source_kinds"], 0xffffffffu) << "from the page and from any worker";

  choose_quit(*program);
}

TEST_F(WebView2Program, PagesComeFromMemoryAndNothingLeavesTheOrigin) {
  auto program = launch();
  ASSERT_TRUE(navigated(0));
  const std::string own(origin);
  const json script = request(0, own + "/wall.js");
  EXPECT_EQ(script["status"], 200);
  EXPECT_EQ(script["headers"],
            "Content-Type: text/javascript; charset=utf-8\r\nCache-Control: no-cache");
  EXPECT_EQ(script["bytes"],
            std::filesystem::file_size(std::filesystem::path(EG_PAGE_DIR) / "wall.js"));
  const json page = request(0, own + "/zh-tw/wall?ui=1");
  EXPECT_EQ(page["status"], 200);
  EXPECT_EQ(page["bytes"],
            std::filesystem::file_size(std::filesystem::path(EG_PAGE_DIR) / "zh-tw" / "wall.html"));
  EXPECT_EQ(request(0, own + "/fonts/none.woff2")["status"], 404);
  for (const std::string& missing :
       {own + "/nothing.js", std::string("https://example.com/wall.js"),
        own + ".example.com/wall.js"}) {
    const json answer = request(0, missing);
    EXPECT_EQ(answer["status"], 404) << missing;
    EXPECT_EQ(answer["headers"],
              "Content-Type: text/plain; charset=utf-8\r\nCache-Control: no-cache");
  }
  EXPECT_EQ(request(0, own + "/nothing")["status"], 200) << "unknown page addresses: the root page";

  // Navigations: only the program's origin; new windows and permissions: nothing.
  tell({{"do", "navigate"}, {"view", 0}, {"uri", "https://example.com/"}});
  tell({{"do", "navigate"}, {"view", 0}, {"uri", own + "/zh-cn/wall.html"}});
  tell({{"do", "new_window"}, {"view", 0}, {"uri", "https://example.com/en/"}});
  tell({{"do", "permission"}, {"view", 0}, {"uri", own + "/en/wall.html"}});
  std::map<std::string, bool> cancelled;
  for (const auto& n : records("navigation_starting", 0))
    cancelled[n["navigation_starting"]] = n["cancelled"];
  EXPECT_EQ(cancelled["https://example.com/"], true);
  EXPECT_EQ(cancelled[own + "/zh-cn/wall.html"], false);
  EXPECT_EQ(cancelled[own + "/en/wall.html"], false);
  ASSERT_EQ(records("new_window", 0).size(), 1u);
  EXPECT_EQ(records("new_window", 0)[0]["handled"], true);
  EXPECT_EQ(program->windows(L"EMBERGLOW.Window").size(), 1u) << "no window opened";
  ASSERT_EQ(records("permission", 0).size(), 1u);
  EXPECT_EQ(records("permission", 0)[0]["state"], 2) << "denied";

  choose_quit(*program);
}

// The policy in a page's own <meta> tag.
std::string meta_policy(const std::filesystem::path& page) {
  std::ifstream in(page);
  const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::smatch found;
  std::regex_search(html, found,
                    std::regex(R"re(http-equiv="Content-Security-Policy" content="([^"]*)")re"));
  return found.size() > 1 ? found[1].str() : "";
}

TEST_F(WebView2Program, PagesCarryTheirPolicyAndAFailedAnswerRefuses) {
  auto program = launch();
  ASSERT_TRUE(navigated(0));
  const std::string own(origin);
  const std::filesystem::path pages(EG_PAGE_DIR);
  for (const auto& [uri, file] :
       {std::pair{own + "/zh-tw/wall?ui=1", pages / "zh-tw" / "wall.html"},
        std::pair{own + "/", pages / "index.html"}}) {
    const std::string policy = meta_policy(file);
    ASSERT_FALSE(policy.empty()) << file;
    EXPECT_EQ(request(0, uri)["headers"],
              "Content-Type: text/html; charset=utf-8\r\nCache-Control: no-cache\r\n"
              "Content-Security-Policy: " +
                  policy)
        << uri;
  }

  // A request the host could not answer would go on to the network.
  for (const char* step : {"request", "uri", "response"}) {
    const std::string uri = own + "/wall.js?" + step;
    tell({{"do", "request"}, {"view", 0}, {"uri", uri}, {"fail", step}});
    json answer;
    for (const auto& r : records("request", 0)) {
      if (r["request"] == uri) answer = r;
    }
    EXPECT_EQ(answer["status"], 403) << step;
    EXPECT_EQ(answer["bytes"], 0) << step;
  }
  EXPECT_EQ(request(0, own + "/wall.js")["status"], 200) << "the next request is answered again";

  // Frames stay on the origin; downloads are refused without a prompt.
  tell({{"do", "frame_navigate"}, {"view", 0}, {"uri", "https://example.com/ad.html"}});
  tell({{"do", "frame_navigate"}, {"view", 0}, {"uri", "about:blank"}});
  tell({{"do", "frame_navigate"}, {"view", 0}, {"uri", own + "/index.html"}});
  std::map<std::string, bool> cancelled;
  for (const auto& n : records("frame_navigation_starting", 0))
    cancelled[n["frame_navigation_starting"]] = n["cancelled"];
  EXPECT_EQ(cancelled, (std::map<std::string, bool>{{"https://example.com/ad.html", true},
                                                    {"about:blank", true},
                                                    {own + "/index.html", false}}));
  tell({{"do", "download"}, {"view", 0}, {"uri", own + "/wall.js"}});
  const auto downloads = records("download", 0);
  ASSERT_EQ(downloads.size(), 1u);
  EXPECT_EQ(downloads[0]["cancelled"], true);
  EXPECT_EQ(downloads[0]["handled"], true) << "no download prompt either";

  choose_quit(*program);
}

TEST_F(WebView2Program, ARuntimeOfTheFirstReleaseStillFiltersEveryRequest) {
  SetEnvironmentVariableW(L"EG_STANDIN_FIRST_RELEASE", L"1");
  auto program = launch();
  SetEnvironmentVariableW(L"EG_STANDIN_FIRST_RELEASE", nullptr);
  ASSERT_TRUE(navigated(0));
  const auto filters = records("filter", 0);
  ASSERT_EQ(filters.size(), 1u);
  EXPECT_EQ(filters[0]["filter"], "*");
  EXPECT_FALSE(filters[0].contains("source_kinds"));
  EXPECT_EQ(request(0, std::string(origin) + "/wall.js")["status"], 200);
  choose_quit(*program);
}

TEST_F(WebView2Program, PageCallsAreAnsweredAndOtherOriginsRefused) {
  auto program = launch();
  ASSERT_TRUE(navigated(0));
  const std::string own = std::string(origin) + "/en/wall.html";
  tell({{"do", "message"},
        {"view", 0},
        {"source", "https://example.com/"},
        {"text", R"(7:{"command":"wall_data","args":{"path":"index.json"}})"}});
  tell({{"do", "message"},
        {"view", 0},
        {"source", own},
        {"text", R"(1:{"command":"wall_data","args":{"path":"index.json"}})"}});
  tell({{"do", "message"},
        {"view", 0},
        {"source", own},
        {"text", R"(2:{"command":"nothing","args":{}})"}});
  tell({{"do", "message"}, {"view", 0}, {"source", own}, {"text", "no call id"}});
  const auto replies = posts(0, "r", 2);
  ASSERT_EQ(replies.size(), 2u);
  const auto reply = [&](const std::string& id) {
    for (const auto& r : replies) {
      if (r.starts_with("r" + id + ":")) return r;
    }
    return std::string();
  };
  EXPECT_EQ(reply("1"), R"(r1:v{"pros":[]})");
  EXPECT_TRUE(reply("2").starts_with("r2:e")) << reply("2");
  EXPECT_EQ(reply("7"), "") << "a message from another origin is never answered";

  // A renderer that dies reloads its page (the start-up record runs again);
  // one that dies again at once waits a second before the next reload.
  tell({{"do", "fail"}, {"view", 0}, {"kind", 1}});
  EXPECT_TRUE(pump_until([&] { return records("reload", 0).size() == 1; }));
  tell({{"do", "fail"}, {"view", 0}, {"kind", 1}});
  EXPECT_FALSE(pump_until([&] { return records("reload", 0).size() == 2; }, 300));
  EXPECT_TRUE(pump_until([&] { return records("reload", 0).size() == 2; }));

  choose_quit(*program);
}

TEST_F(WebView2Program, EventsReachEveryViewAndABrowserFailureRebuildsThem) {
  save_choice();
  auto program = launch();
  ASSERT_TRUE(navigated(0));
  PostMessageW(program->tray_window(), WM_COMMAND, MAKEWPARAM(pick_command, 0), 0);
  ASSERT_TRUE(navigated(1));
  EXPECT_NE(records("script", 0)[1]["script"].get<std::string>().find(R"("ui":false)"),
            std::string::npos);
  EXPECT_NE(records("script", 1)[1]["script"].get<std::string>().find(R"("ui":true)"),
            std::string::npos);

  PostMessageW(program->tray_window(), WM_COMMAND, MAKEWPARAM(pause_command, 0), 0);
  EXPECT_EQ(posts(0, "mwall:pause\n"), std::vector<std::string>{"mwall:pause\ntrue"});
  // The settings page draws no wallpaper: it has nothing to pause.
  for (const auto& p : records("post", 1))
    EXPECT_FALSE(p["post"].get<std::string>().starts_with("mwall:pause\n"));

  EXPECT_EQ(records("environment").size(), 1u) << "one environment for every window";
  for (const auto& s : records("set", 0))
    EXPECT_NE(s["set"], "focus") << "a wallpaper never takes it";

  // The browser process ends: a new environment, and each window a new view
  // that loads its page again from its start-up record.
  tell({{"do", "fail"}, {"kind", 0}});
  ASSERT_TRUE(pump_until([&] { return records("navigate").size() >= 4; }, start_timeout_ms));
  EXPECT_EQ(records("environment").size(), 2u);
  EXPECT_EQ(records("controller").size(), 4u);
  for (int view : {2, 3}) {
    EXPECT_EQ(records("script", view).size(), 2u) << view;
    EXPECT_LT(position("script", view), position("navigate", view)) << view;
  }

  choose_quit(*program);
}

// The runtime's own occlusion tracking would see a wallpaper under the icon
// view as hidden; a wallpaper draws at its own monitor's scale; a hung page
// reloads like a crashed one, and the log says so.
TEST_F(WebView2Program, WallpaperViewsAreSetUpForTheDesktopAndAHungPageReloads) {
  const auto log_file = cache_root / "emberglow.log";
  std::filesystem::remove(log_file);
  save_choice();
  auto program = launch();
  ASSERT_TRUE(navigated(0));
  const auto environment = records("environment");
  ASSERT_EQ(environment.size(), 1u);
  EXPECT_EQ(environment[0]["options"]["arguments"],
            "--disable-features=CalculateNativeWinOcclusion "
            "--disable-domain-blocking-for-3d-apis");
  EXPECT_EQ(environment[0]["options"]["version"], "86.0.616.0");
  std::map<std::string, json> set;
  for (const auto& s : records("set", 0)) set[s["set"]] = s["value"];
  EXPECT_EQ(set["detect_monitor_scale"], 0) << "the runtime must not pick a scale of its own";
  UINT dpi_x = 96, dpi_y = 96;
  GetDpiForMonitor(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), MDT_EFFECTIVE_DPI, &dpi_x,
                   &dpi_y);
  EXPECT_DOUBLE_EQ(set["rasterization_scale"].get<double>(), dpi_x / 96.0);

  tell({{"do", "fail"}, {"view", 0}, {"kind", 2}});
  EXPECT_TRUE(pump_until([&] { return records("reload", 0).size() == 1; }));
  EXPECT_EQ(records("controller").size(), 1u) << "reloaded, not rebuilt";

  // The settings window follows its monitor's scale as windows do.
  PostMessageW(program->tray_window(), WM_COMMAND, MAKEWPARAM(pick_command, 0), 0);
  ASSERT_TRUE(navigated(1));
  for (const auto& s : records("set", 1)) EXPECT_NE(s["set"], "rasterization_scale");

  choose_quit(*program);
  std::ifstream in(log_file);
  std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(log.find(" reload wall-0: the page stopped answering\n"), std::string::npos) << log;
}

// A page that loads again (its renderer died, or the whole browser process)
// starts from the choice and the pause of that moment; an event sent while it
// loads reaches the new document once its bridge says it is ready.
TEST_F(WebView2Program, AReloadedPageGetsTheChoiceAndPauseOfNow) {
  save_choice();
  auto program = launch();
  ASSERT_TRUE(navigated(0));
  PostMessageW(program->tray_window(), WM_COMMAND, MAKEWPARAM(pick_command, 0), 0);
  ASSERT_TRUE(navigated(1));
  // A new choice from the settings page (the wallpaper page gets wall:set), then the pause.
  tell({{"do", "message"},
        {"view", 1},
        {"source", std::string(origin) + "/en/wall.html"},
        {"text", R"(1:{"command":"apply_wallpaper",)"
                 R"("args":{"sid":"76561198000000042","map":"de_nuke","speed":4}})"}});
  ASSERT_EQ(posts(0, "mwall:set\n").size(), 1u);
  PostMessageW(program->tray_window(), WM_COMMAND, MAKEWPARAM(pause_command, 0), 0);
  ASSERT_EQ(posts(0, "mwall:pause\ntrue").size(), 1u);
  const std::string now =
      R"({"m":"de_nuke","p":"76561198000000042","paused":true,"s":4,"ui":false})";
  auto documents = [&](int view) { return records("document", view); };
  auto ran_now = [&](const json& document) {
    for (const auto& script : document["scripts"]) {
      if (script.get<std::string>().find(now) != std::string::npos) return true;
    }
    return false;
  };

  // The renderer dies: the record is replaced before the page loads again.
  const auto before = documents(0).size();
  tell({{"do", "fail"}, {"view", 0}, {"kind", 1}});
  ASSERT_TRUE(pump_until([&] { return documents(0).size() == before + 1; }));
  EXPECT_TRUE(ran_now(documents(0).back())) << documents(0).back().dump();
  EXPECT_EQ(documents(0).back()["scripts"].size(), 2u) << "the old record is gone";
  EXPECT_EQ(records("remove_script", 0).size(), 1u);

  // Resumed while the renderer is gone: the new document still learns of it.
  const auto posts_before = records("post", 0).size();
  tell({{"do", "fail"}, {"view", 0}, {"kind", 1}});
  PostMessageW(program->tray_window(), WM_COMMAND, MAKEWPARAM(pause_command, 0), 0);
  ASSERT_TRUE(pump_until([&] { return documents(0).size() == before + 2; }));
  const bool record_says_playing =
      documents(0).back()["scripts"].dump().find(R"(\"paused\":false)") != std::string::npos;
  const bool told_playing = pump_until([&] {
    const auto all = records("post", 0);
    for (std::size_t i = posts_before; i < all.size(); ++i)
      if (all[i]["post"] == "mwall:pause\nfalse") return true;
    return false;
  });
  EXPECT_TRUE(record_says_playing || told_playing);

  // The browser process ends: the new views start from the state of now too.
  PostMessageW(program->tray_window(), WM_COMMAND, MAKEWPARAM(pause_command, 0), 0);
  ASSERT_TRUE(pump_until([&] { return records("post", 0).back()["post"] == "mwall:pause\ntrue"; }));
  tell({{"do", "fail"}, {"kind", 0}});
  // Which window's view comes back first is the restart timers' choice.
  ASSERT_TRUE(
      pump_until([&] { return !documents(2).empty() && !documents(3).empty(); }, start_timeout_ms));
  EXPECT_TRUE(ran_now(documents(2).front()) || ran_now(documents(3).front()));

  choose_quit(*program);
}

// Any window of this class anywhere (a child of whatever window holds it).
HWND find_window_of_class(const wchar_t* name) {
  struct Search {
    const wchar_t* name;
    HWND found = nullptr;
  } search{name};
  EnumChildWindows(
      GetDesktopWindow(),
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        wchar_t class_name[64] = {};
        GetClassNameW(window, class_name, 64);
        if (wcscmp(class_name, s->name) == 0) s->found = window;
        return s->found == nullptr;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The width and height in a PNG's header; zeros for anything else.
std::pair<unsigned, unsigned> png_size(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string head(24, '\0');
  if (!in.read(head.data(), 24) || head.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {0, 0};
  const auto big_endian = [&](int at) {
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(head[at + i]);
    return value;
  };
  return {big_endian(16), big_endian(20)};
}

// A foreign file where the poster would be is ignored; a page that drew is
// pictured (as PNG, at its monitor's size) when the wallpaper is paused; the
// next start paints that poster before it asks for the view and takes it
// away when the page draws; quitting keeps a new picture.
TEST_F(WebView2Program, PostersArePaintedFirstAndKeptOnPauseAndQuit) {
  save_choice();
  const auto monitors = win32::list_monitors();
  ASSERT_TRUE(monitors && !monitors->empty());
  const Rect monitor = monitors->front().rect;
  const auto poster =
      cache_root / "posters" /
      (std::to_string(monitor.width) + "x" + std::to_string(monitor.height) + ".png");
  std::filesystem::create_directories(poster.parent_path());
  std::ofstream(poster, std::ios::binary) << "GIF89a, not ours";
  const std::string own = std::string(origin) + "/en/wall.html";
  const json drawn = {{"do", "message"},
                      {"view", 0},
                      {"source", own},
                      {"text", R"(1:{"command":"page_drawn","args":{}})"}};

  auto program = launch();
  ASSERT_TRUE(navigated(0));
  EXPECT_EQ(records("controller")[0]["poster"], false) << "a foreign file is never shown";
  // Paused before the page drew: nothing worth keeping yet.
  PostMessageW(program->tray_window(), WM_COMMAND, MAKEWPARAM(pause_command, 0), 0);
  ASSERT_EQ(posts(0, "mwall:pause\n").size(), 1u);
  PostMessageW(program->tray_window(), WM_COMMAND, MAKEWPARAM(pause_command, 0), 0);
  ASSERT_EQ(posts(0, "mwall:pause\n", 2).size(), 2u);
  EXPECT_TRUE(records("capture").empty());
  tell(drawn);
  EXPECT_EQ(posts(0, "r1:"), std::vector<std::string>{"r1:v"});
  PostMessageW(program->tray_window(), WM_COMMAND, MAKEWPARAM(pause_command, 0), 0);
  EXPECT_TRUE(pump_until([&] {
    return png_size(poster) == std::pair<unsigned, unsigned>(monitor.width, monitor.height);
  }));
  EXPECT_EQ(records("capture").size(), 1u);
  choose_quit(*program);  // pictured within the minute: not again
  EXPECT_EQ(records("capture").size(), 1u);

  const auto kept = std::filesystem::last_write_time(poster);
  program = launch();
  ASSERT_TRUE(pump_until([&] { return records("controller").size() >= 2; }, start_timeout_ms));
  EXPECT_EQ(records("controller")[1]["poster"], true) << "painted before the view was asked for";
  HWND shown = find_window_of_class(L"EMBERGLOW.Poster");
  ASSERT_TRUE(shown);
  // The page can only tell once it is there.
  ASSERT_TRUE(
      pump_until([&] { return records("navigation_starting", 0).size() >= 2; }, start_timeout_ms));
  tell(drawn);
  EXPECT_TRUE(pump_until([&] { return !IsWindow(shown); })) << "the page drew: the poster goes";
  Sleep(20);  // a later write time than the last one, on any file system clock
  // The watcher's first look may already picture the drawn page: let that
  // write end before quitting, so the check below sees one or the other.
  pump_until(
      [&] {
        return records("capture").size() >= 2 && std::filesystem::last_write_time(poster) > kept;
      },
      1500);
  choose_quit(*program);
  EXPECT_EQ(records("capture").size(), 2u);
  EXPECT_GT(std::filesystem::last_write_time(poster), kept);
}

TEST_F(WebView2Program, WithoutARuntimeTheProgramSaysWhatIsMissingAndEnds) {
  // Never registered; or left behind by an uninstall, which sets the version to 0.0.0.0.
  for (const wchar_t* version : {L"", L"0.0.0.0"}) {
    remove_runtime();
    if (*version) register_runtime(HKEY_CURRENT_USER, win32::to_utf16(EG_STANDIN_RUNTIME), version);
    auto program = launch();
    HWND box = program->message_box();
    ASSERT_TRUE(box);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(program->wait_exit(), std::optional<DWORD>(1));
    const std::string report = program->standard_error();
    EXPECT_TRUE(
        report.starts_with("error while building EMBERGLOW: "
                           "the Microsoft Edge WebView2 Runtime is not installed; get it "
                           "from https://"))
        << report;
    EXPECT_TRUE(program->windows(L"EMBERGLOW.TrayIcon").empty());
    EXPECT_TRUE(records("environment").empty());
  }
}

TEST_F(WebView2Program, TheMachineWideRuntimeIsFoundAndABrokenOneSkipped) {
  // Machine-wide only; then a machine-wide entry whose folder is gone, before a good per-user one.
  for (const bool broken_machine_entry : {false, true}) {
    remove_runtime();
    if (broken_machine_entry) {
      register_runtime(HKEY_LOCAL_MACHINE, L"C:\\nowhere\\EdgeWebView\\120.0.2210.91");
      register_runtime(HKEY_CURRENT_USER);
    } else {
      register_runtime(HKEY_LOCAL_MACHINE);
    }
    DeleteFileW(record_file.c_str());
    auto program = launch();
    EXPECT_TRUE(navigated(0)) << "broken machine-wide entry: " << broken_machine_entry;
    EXPECT_EQ(records("environment").size(), 1u);
    choose_quit(*program);
  }
}

// A fresh folder in the temporary folder with a copy of `program` in it.
std::filesystem::path copy_to_folder(const wchar_t* name, const std::filesystem::path& program) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const auto folder = std::filesystem::path(temp) / name;
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(program, folder / L"emberglow.exe");
  return folder;
}

TEST_F(WebView2Program, InATestBuildALoaderLibraryBesideTheProgramComesFirst) {
  // The test build with the stand-in beside it, under the loader's name.
  const auto folder =
      copy_to_folder(L"emberglow-loader-test", own_folder() / EG_LOADER_TEST_PROGRAM);
  std::filesystem::copy_file(std::filesystem::path(EG_STANDIN_RUNTIME) / L"EBWebView" / L"x64" /
                                 L"EmbeddedBrowserWebView.dll",
                             folder / L"WebView2Loader.dll");
  {
    Program program(folder / L"emberglow.exe", record_file);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(navigated(0));
    const auto environments = records("environment");
    ASSERT_EQ(environments.size(), 1u);
    EXPECT_EQ(environments[0]["entry"], "loader");
    EXPECT_TRUE(environments[0]["user_data"].get<std::string>().ends_with(
        "app.emberglow.desktop\\WebView2"));
    choose_quit(program);
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

// The folders the process's modules named `names` were loaded from, by name
// in lower case.
std::map<std::string, std::filesystem::path> module_folders(HANDLE process,
                                                            const std::set<std::string>& names) {
  std::vector<HMODULE> modules(512);
  DWORD needed = 0;
  if (!EnumProcessModulesEx(process, modules.data(),
                            static_cast<DWORD>(modules.size() * sizeof(HMODULE)), &needed,
                            LIST_MODULES_ALL))
    return {};
  modules.resize(std::min<std::size_t>(modules.size(), needed / sizeof(HMODULE)));
  std::map<std::string, std::filesystem::path> found;
  for (HMODULE module : modules) {
    wchar_t path[MAX_PATH] = {};
    if (!GetModuleFileNameExW(process, module, path, MAX_PATH)) continue;
    const std::filesystem::path file(path);
    std::string name = file.filename().string();
    std::ranges::transform(name, name.begin(), [](unsigned char c) { return std::tolower(c); });
    if (names.contains(name)) found[name] = file.parent_path();
  }
  return found;
}

// The system DLLs the product loads by name after its start (delay-loaded).
const std::set<std::string> system_dlls = {"winhttp.dll", "crypt32.dll", "dwmapi.dll",
                                           "wtsapi32.dll", "powrprof.dll"};

// Drops the test's DLL into `folder` under each name; the returned guard
// expects, however the test ends, that none was loaded, and removes `remove`.
struct PlantedDlls {
  PlantedDlls(std::filesystem::path planted, std::filesystem::path remove,
              std::initializer_list<const char*> names)
      : folder(std::move(planted)), removed(std::move(remove)) {
    for (const char* name : names)
      std::filesystem::copy_file(own_folder() / EG_PLANTED_DLL, folder / name);
  }
  ~PlantedDlls() {
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      EXPECT_NE(entry.path().extension(), ".loaded") << entry.path().filename() << " was loaded";
    std::error_code ignored;
    std::filesystem::remove_all(removed, ignored);
  }
  std::filesystem::path folder, removed;
};

void WebView2Program::run_until_system_dlls_loaded(const std::filesystem::path& program_path) {
  save_choice();
  Program program(program_path, record_file);
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(navigated(0));
  ASSERT_EQ(records("environment").size(), 1u);
  EXPECT_EQ(records("environment")[0]["entry"], "internal") << "the installed runtime";
  tell({{"do", "message"},
        {"view", 0},
        {"source", std::string(origin) + "/en/wall.html"},
        {"text", R"(1:{"command":"wall_data","args":{"path":"p/1/de_none.json"}})"}});
  std::map<std::string, std::filesystem::path> loaded;
  EXPECT_TRUE(pump_until(
      [&] {
        loaded = module_folders(program.process(), system_dlls);
        return loaded.size() == system_dlls.size();
      },
      start_timeout_ms))
      << "loaded: " << loaded.size();
  wchar_t system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  for (const auto& [name, from] : loaded) {
    std::error_code error;
    EXPECT_TRUE(std::filesystem::equivalent(from, system, error)) << name << " from " << from;
  }
  choose_quit(program);
}

TEST_F(WebView2Program, DllsDroppedBesideTheProgramAreNeverLoaded) {
  // The product run from a folder where someone dropped DLLs under the names
  // of the system DLLs it uses and of the runtime's loader.
  const auto folder = copy_to_folder(L"emberglow-planted-test", exe);
  PlantedDlls planted(folder, folder,
                      {"winhttp.dll", "crypt32.dll", "dwmapi.dll", "wtsapi32.dll", "powrprof.dll",
                       "WebView2Loader.dll"});
  run_until_system_dlls_loaded(folder / L"emberglow.exe");
}

TEST_F(WebView2Program, TheRuntimeFolderIsNotSearchedForLaterLoadsByName) {
  // The runtime's folder is the user's to write (per-user installs live in
  // the user's local data); DLLs dropped there under system DLLs' names must
  // not be picked up once the runtime has been loaded from it.
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const auto runtime = std::filesystem::path(temp) / L"emberglow-runtime-planted";
  std::error_code ignored;
  std::filesystem::remove_all(runtime, ignored);
  std::filesystem::create_directories(runtime);
  std::filesystem::copy(EG_STANDIN_RUNTIME, runtime, std::filesystem::copy_options::recursive);
  PlantedDlls planted(runtime / L"EBWebView" / L"x64", runtime,
                      {"winhttp.dll", "crypt32.dll", "dwmapi.dll", "wtsapi32.dll", "powrprof.dll"});
  remove_runtime();
  register_runtime(HKEY_CURRENT_USER, runtime.wstring());
  run_until_system_dlls_loaded(exe);
}

}  // namespace
}  // namespace eg
