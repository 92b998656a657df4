// The real program on one X screen with a window manager and a session bus:
// settings window and its language, data through the bridge from the local
// HTTPS site, single instance, web-process crash, tray, start at login, quit,
// and the wallpaper on battery and under the power saver.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <thread>

#include "program_fixture.h"
#include "site_suite.h"

namespace eg::test {
namespace {

class ProgramTest : public SampleSiteSuite<> {
 protected:
  // Starts the program and waits until it answers on the bus.
  std::unique_ptr<Program> start(std::map<std::string, std::string> env = {}) {
    auto program = std::make_unique<Program>(folders_, std::move(env));
    EXPECT_TRUE(eventually(30s, [&] { return bus_.ready() || !program->running(); }))
        << program->log();
    EXPECT_TRUE(program->running()) << program->log();
    return program;
  }

  bool settings_page_at(const std::string& path) {
    return eventually(30s, [&] {
      const auto at = bus_.eval("settings", "location.pathname + ':' + document.readyState");
      return at && *at == path + ":complete";
    });
  }

  // Once the preview plays the picture is worth keeping.
  bool screenshot_when_playing(const std::string& name) {
    return eventually(10s, [&] { return bus_.eval("settings", page_probe_ready) == true; }) &&
           eventually(30s, [&] { return page_drawing(bus_, "settings"); }) &&
           save_screenshot(artifact_dir() / name);
  }

  // Chooses the tray's last item, "quit" in every language.
  bool quit_from_tray() {
    const auto menu = bus_.tray_menu();
    return !menu.empty() && bus_.click_tray(menu.back()["label"]);
  }

  UserFolders folders_;
  ProgramBus bus_;
};

TEST_F(ProgramTest, FirstStartOpensTheEnglishSettingsPageWithSampleData) {
  ASSERT_TRUE(site_->index().is_object()) << "the sample site did not start";
  auto program = start();
  ASSERT_TRUE(settings_page_at("/en/wall.html")) << program->log();
  const auto window = bus_.window("settings");
  ASSERT_TRUE(window);
  EXPECT_EQ((*window)["title"], "EMBERGLOW Live Wallpaper");
  EXPECT_NE(x_property((*window)["xid"], "_NET_WM_NAME").find("\"EMBERGLOW Live Wallpaper\""),
            std::string::npos);
  EXPECT_EQ(bus_.windows().size(), 1u) << "no wallpaper window before a choice";

  // The picker lists the sample's pros, fetched through wall_data and cached.
  const std::string first_pro = site_->index()["pros"][0]["name"];
  EXPECT_TRUE(eventually(30s, [&] {
    const auto text = bus_.eval("settings", "document.getElementById('pros').textContent");
    return text && text->get<std::string>().find(first_pro) != std::string::npos;
  })) << program->log();
  const auto pro = site_->index()["pros"][0];
  const std::string sid = pro["sid"];
  EXPECT_TRUE(eventually(30s, [&] {
    return std::filesystem::exists(folders_.data_cache() / "index.json") &&
           std::filesystem::exists(folders_.data_cache() / "cloud" / "de_mirage.json") &&
           std::filesystem::exists(folders_.data_cache() / "p" / sid / "de_mirage.json");
  }));
  EXPECT_TRUE(screenshot_when_playing("settings-window.png"));
  ASSERT_TRUE(quit_from_tray());
  EXPECT_EQ(program->wait_exit(15s), 0) << program->log();
}

TEST_F(ProgramTest, TraditionalChineseLocaleOpensTheTaiwanPageAndTitle) {
  auto program = start({{"LANG", "zh_TW.UTF-8"}});
  ASSERT_TRUE(settings_page_at("/zh-tw/wall.html")) << program->log();
  EXPECT_EQ((*bus_.window("settings"))["title"], "EMBERGLOW 動態桌布");
  const auto menu = bus_.tray_menu();
  ASSERT_EQ(menu.size(), 6u);
  EXPECT_EQ(menu[0]["label"], "選擇選手與地圖…");
  EXPECT_EQ(menu[2]["label"], "靜止畫面");
  EXPECT_EQ(menu[5]["label"], "結束 EMBERGLOW");
  EXPECT_TRUE(screenshot_when_playing("settings-window-zh-tw.png"));
}

TEST_F(ProgramTest, LanguageVariablesFollowGlibOrder) {
  // LANGUAGE comes before LANG; a lang of none of the three pages shows English.
  auto program = start({{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "zh_CN:en"}});
  ASSERT_TRUE(settings_page_at("/zh-cn/wall.html")) << program->log();
  EXPECT_EQ((*bus_.window("settings"))["title"], "EMBERGLOW 动态壁纸");
}

TEST_F(ProgramTest, SecondLaunchEndsAndBringsTheSettingsWindowBack) {
  auto program = start();
  ASSERT_TRUE(settings_page_at("/en/wall.html"));
  const unsigned long xid = (*bus_.window("settings"))["xid"];
  ASSERT_EQ(run_command({"xdotool", "windowminimize", "--sync", std::to_string(xid)}).status, 0);
  ASSERT_TRUE(eventually(5s, [&] {
    return x_property(xid, "_NET_WM_STATE").find("_NET_WM_STATE_HIDDEN") != std::string::npos;
  }));

  const auto started = std::chrono::steady_clock::now();
  Program second(folders_, {}, {"--autostart"});
  EXPECT_EQ(second.wait_exit(20s), 0) << second.log();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  std::cout << "second launch ended after " << took.count() << " ms\n";

  EXPECT_TRUE(eventually(10s, [&] {
    return x_property(xid, "_NET_WM_STATE").find("_NET_WM_STATE_HIDDEN") == std::string::npos &&
           x_active_window() == xid;
  })) << x_property(xid, "_NET_WM_STATE");
  EXPECT_EQ(bus_.windows().size(), 1u) << "never a second settings window";

  // Closed, the window comes back at the next launch; the program stays up meanwhile.
  ASSERT_EQ(run_command({"wmctrl", "-i", "-c", std::to_string(xid)}).status, 0);
  ASSERT_TRUE(eventually(10s, [&] { return bus_.windows().empty(); }));
  EXPECT_TRUE(program->running());
  Program third(folders_);
  EXPECT_EQ(third.wait_exit(20s), 0);
  EXPECT_TRUE(eventually(10s, [&] { return bus_.window("settings").has_value(); }));
}

TEST_F(ProgramTest, KilledWebProcessReloadsThePage) {
  auto program = start();
  ASSERT_TRUE(settings_page_at("/en/wall.html"));
  ASSERT_TRUE(bus_.eval("settings", "window.beforeCrash = 1"));
  const auto victims = web_processes_of(program->pid());
  ASSERT_FALSE(victims.empty());
  for (int pid : victims) kill(pid, SIGKILL);

  // The page starts again from its start-up record, in a new web process.
  EXPECT_TRUE(eventually(30s, [&] {
    const auto state = bus_.eval("settings",
                                 "[typeof window.beforeCrash, window.EG_INIT && window.EG_INIT.ui, "
                                 "document.readyState]");
    return state && *state == Json::array({"undefined", true, "complete"});
  })) << program->log();
  EXPECT_TRUE(program->running());
  EXPECT_EQ(bus_.windows().size(), 1u);
  EXPECT_NE(folders_.log_text().find(" reload emberglow://app/en/wall.html: the page's web "
                                     "process ended\n"),
            std::string::npos)
      << folders_.log_text();
}

TEST_F(ProgramTest, TrayPausesTogglesStartAtLoginAndQuits) {
  auto program = start();
  ASSERT_TRUE(eventually(10s, [&] { return bus_.tray_menu().size() == 6; }));
  auto labels = [&] {
    std::vector<std::string> out;
    for (const auto& item : bus_.tray_menu()) out.push_back(item["label"]);
    return out;
  };
  EXPECT_EQ(labels(),
            (std::vector<std::string>{"Choose pro and map…", "Pause wallpaper", "Still picture",
                                      "Start at login", "Open localhost", "Quit EMBERGLOW"}));

  ASSERT_TRUE(bus_.click_tray("Pause wallpaper"));
  EXPECT_TRUE(eventually(5s, [&] { return labels()[1] == "Resume wallpaper"; }));
  std::ifstream saved(folders_.settings_file());
  EXPECT_EQ(Json::parse(saved, nullptr, false)["paused"], true);

  const auto entry = folders_.config() / "autostart" / "app.emberglow.desktop.desktop";
  ASSERT_TRUE(bus_.click_tray("Start at login"));
  EXPECT_TRUE(eventually(5s, [&] { return bus_.tray_menu()[3]["checked"] == true; }));
  ASSERT_TRUE(std::filesystem::exists(entry));
  std::ifstream text(entry);
  const std::string body((std::istreambuf_iterator<char>(text)), {});
  EXPECT_NE(body.find("Exec=" + program_path().string() + " --autostart\n"), std::string::npos)
      << body;
  ASSERT_TRUE(bus_.click_tray("Start at login"));
  EXPECT_TRUE(eventually(5s, [&] { return bus_.tray_menu()[3]["checked"] == false; }));
  EXPECT_FALSE(std::filesystem::exists(entry));

  // The still picture is the user's to keep: ticked, it is saved.
  ASSERT_TRUE(bus_.click_tray("Still picture"));
  EXPECT_TRUE(eventually(5s, [&] { return bus_.tray_menu()[2]["checked"] == true; }));
  EXPECT_TRUE(eventually(5s, [&] {
    std::ifstream file(folders_.settings_file());
    return Json::parse(file, nullptr, false).value("still", false);
  }));

  // Closing the last window leaves the program in the tray; quit ends it with 0.
  const unsigned long xid = (*bus_.window("settings"))["xid"];
  ASSERT_EQ(run_command({"wmctrl", "-i", "-c", std::to_string(xid)}).status, 0);
  ASSERT_TRUE(eventually(10s, [&] { return bus_.windows().empty(); }));
  EXPECT_TRUE(program->running());
  ASSERT_TRUE(bus_.click_tray("Quit EMBERGLOW"));
  EXPECT_EQ(program->wait_exit(15s), 0) << program->log();
  // The log a user can attach to a report says when the program ran.
  const std::string log = folders_.log_text();
  EXPECT_NE(log.find(" start EMBERGLOW 0.1.1\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" stop exit code 0\n"), std::string::npos) << log;
}

// A private system bus with stand-in UPower and power-profiles services: on
// battery the page is told to draw half as often (the page test counts that
// rate in Chromium), the power saver pauses it, and both return.
TEST_F(ProgramTest, BatteryLowersTheFrameRateAndPowerSaverPauses) {
  StandInPower power(folders_.root() / "power");
  ASSERT_TRUE(power.ok());
  const std::string address = power.address();
  save_choice(folders_, site_->index(), false);
  auto program = start({{"DBUS_SYSTEM_BUS_ADDRESS", address}});
  ASSERT_TRUE(eventually(20s, [&] { return wall_labels_of(bus_).size() == 1; }));
  ASSERT_TRUE(eventually(30s, [&] { return bus_.eval("wall-0", page_probe_ready) == true; }));
  auto probe = [&](const std::string& label) { return page_probe(bus_, label); };
  auto drawing = [&](const std::string& label) { return page_drawing(bus_, label); };
  ASSERT_TRUE(eventually(20s, [&] { return drawing("wall-0"); }));

  power.set(true, "balanced");
  EXPECT_TRUE(eventually(5s, [&] { return probe("wall-0")["fps"] == Json::array({15}); }));
  EXPECT_TRUE(drawing("wall-0"));

  power.set(true, "power-saver");
  EXPECT_TRUE(eventually(5s, [&] { return probe("wall-0")["pauses"] == Json::array({true}); }));
  EXPECT_FALSE(drawing("wall-0"));
  EXPECT_EQ(bus_.tray_menu()[2]["label"], "Paused: power saver is on");

  power.set(false, "balanced");
  EXPECT_TRUE(eventually(5s, [&] {
    return probe("wall-0")["pauses"] == Json::array({true, false}) &&
           probe("wall-0")["fps"] == Json::array({15, 30});
  })) << probe("wall-0").dump();
  EXPECT_TRUE(eventually(10s, [&] { return drawing("wall-0"); }));
  EXPECT_NE(bus_.tray_menu()[2]["label"], "Paused: power saver is on");
}

TEST_F(ProgramTest, OpenSiteHandsTheAddressToTheDefaultBrowser) {
  // A stand-in browser registered for https in this run's own folders.
  const auto opened = folders_.root() / "opened.txt";
  const auto script = folders_.root() / "fake-browser.sh";
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened.string() << "'\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  const auto apps = folders_.root() / "data" / "applications";
  std::filesystem::create_directories(apps);
  std::ofstream(apps / "fake-browser.desktop")
      << "[Desktop Entry]\nType=Application\nName=Fake browser\nExec=" << script.string()
      << " %u\nMimeType=x-scheme-handler/https;\n";
  std::ofstream(folders_.config() / "mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/https=fake-browser.desktop\n";

  auto program = start();
  ASSERT_TRUE(settings_page_at("/en/wall.html"));
  auto open_site = [&](const std::string& path) {
    bus_.eval("settings",
              "window.opened = undefined; egShell.invoke('open_site', {path: " + Json(path).dump() +
                  "}).then((v) => { window.opened = v === "
                  "undefined ? 'no value' : v; }, (e) => { window.opened = 'error: ' "
                  "+ e; }); true");
    std::optional<Json> answer;
    eventually(10s, [&] {
      answer = bus_.eval("settings", "window.opened === undefined ? null : window.opened");
      return answer && !answer->is_null();
    });
    return answer.value_or(Json()).dump();
  };
  EXPECT_EQ(open_site("/en/"), "\"no value\"");
  for (const char* bad : {"", "en/", "//host/x", "/a//b"}) {
    EXPECT_EQ(open_site(bad), "\"error: bad path\"") << bad;
  }
  EXPECT_TRUE(eventually(10s, [&] {
    std::ifstream in(opened);
    std::string line;
    return std::getline(in, line) && line == "https://localhost:" EG_SITE_PORT "/en/";
  }));
  std::ifstream in(opened);
  const std::string all((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 1) << "bad paths open nothing: " << all;
}

std::string x_window_named(const std::string& title) {
  return run_command({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}).out;
}

const std::map<std::string, std::string> no_bus{
    {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}};

// Waits for a first start's settings window and closes it; false on failure.
testing::AssertionResult settings_window_closed(Program& first) {
  // Keep the answer that found it: a window of an earlier program that vanishes
  // during xdotool's tree walk can make the next search print nothing.
  std::string xid;
  if (!eventually(30s, [&] {
        xid = x_window_named("EMBERGLOW Live Wallpaper");
        return !xid.empty();
      })) {
    return testing::AssertionFailure() << "no settings window: " << first.log();
  }
  if (run_command({"wmctrl", "-i", "-c", xid.substr(0, xid.find('\n'))}).status != 0 ||
      !eventually(10s, [&] { return x_window_named("EMBERGLOW Live Wallpaper").empty(); })) {
    return testing::AssertionFailure() << "the settings window did not close";
  }
  return testing::AssertionSuccess();
}

TEST_F(ProgramTest, WithoutASessionBusALockFileKeepsOneInstance) {
  Program first(folders_, no_bus);
  ASSERT_TRUE(settings_window_closed(first));

  Program second(folders_, no_bus);
  EXPECT_EQ(second.wait_exit(20s), 0) << second.log();
  EXPECT_TRUE(eventually(20s, [&] { return !x_window_named("EMBERGLOW Live Wallpaper").empty(); }));
  EXPECT_TRUE(first.running());
}

// A peer that connects to the hand-over socket and stops mid-message must not
// freeze the first instance: a real second launch still gets through.
TEST_F(ProgramTest, AStuckHandOverDoesNotFreezeTheFirstInstance) {
  Program first(folders_, no_bus);
  ASSERT_TRUE(settings_window_closed(first));

  const int stuck = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(stuck, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const auto path = (folders_.root() / "runtime" / "app.emberglow.desktop.sock").string();
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(connect(stuck, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string half = R"({"argv": ["emberglow", )";
  ASSERT_EQ(write(stuck, half.data(), half.size()), static_cast<ssize_t>(half.size()));

  Program second(folders_, no_bus);  // while the stuck peer keeps its connection open
  EXPECT_EQ(second.wait_exit(20s), 0) << second.log();
  EXPECT_TRUE(eventually(20s, [&] { return !x_window_named("EMBERGLOW Live Wallpaper").empty(); }))
      << first.log();
  EXPECT_TRUE(first.running());
  close(stuck);
}

TEST_F(ProgramTest, NoDisplayIsABuildError) {
  Program program(folders_, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
  EXPECT_EQ(program.wait_exit(20s), 1);
  EXPECT_NE(program.log().find("error while building EMBERGLOW: cannot open display"),
            std::string::npos)
      << program.log();
}

}  // namespace
}  // namespace eg::test
