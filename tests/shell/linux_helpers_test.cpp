// The Linux shell's pure helpers: locale names, origin checks, autostart
// entries, the full-screen geometry rule, monitor conversion and the shape
// cut round a desktop program's icons, and what the Plasma wallpaper plugin
// is told.
#include <gtest/gtest.h>

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/linux/autostart_entry.h"
#include "platform/linux/monitor_list.h"
#include "platform/linux/plasma/plasma_wallpaper.h"
#include "platform/linux/plasma/plasma_writes.h"
#include "platform/linux/user_locale.h"
#include "platform/linux/wayland/foreign_toplevel_protocol.h"
#include "platform/linux/wayland/layer_shell_desktop.h"
#include "platform/linux/web/page_bridge.h"
#include "platform/linux/web/page_origin.h"
#include "platform/linux/x11/desktop_mask.h"
#include "platform/linux/x11/desktop_region.h"
#include "platform/linux/x11/desktop_windows.h"

namespace eg::gtk {
namespace {

TEST(LanguageName, FromLocaleNames) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"zh_TW.UTF-8", "zh-TW"},
      {"zh_TW", "zh-TW"},
      {"zh_HK.big5hkscs", "zh-HK"},
      {"zh_CN.GB18030", "zh-CN"},
      {"en_US.UTF-8", "en-US"},
      {"de_DE@euro", "de-DE"},
      {"sr_RS.UTF-8@latin", "sr-RS"},
      {"zh", "zh"},
      {"C", std::nullopt},
      {"C.UTF-8", std::nullopt},
      {"POSIX", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [locale, name] : cases) EXPECT_EQ(language_name(locale), name) << locale;
}

TEST(PreferredLanguage, FollowsGlibOrderOfTheEnvironment) {
  struct Case {
    const char* language;
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, "zh_TW.UTF-8", "zh-TW"},
      {"zh_CN:en", nullptr, nullptr, "en_US.UTF-8", "zh-CN"},
      {nullptr, "de_DE.UTF-8", "fr_FR.UTF-8", "zh_TW.UTF-8", "de-DE"},
      {nullptr, nullptr, "fr_FR.UTF-8", "zh_TW.UTF-8", "fr-FR"},
      {nullptr, nullptr, nullptr, "C.UTF-8", std::nullopt},
      {nullptr, nullptr, nullptr, nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    auto set = [](const char* name, const char* value) {
      if (value)
        g_setenv(name, value, TRUE);
      else
        g_unsetenv(name);
    };
    set("LANGUAGE", c.language);
    set("LC_ALL", c.lc_all);
    set("LC_MESSAGES", c.lc_messages);
    set("LANG", c.lang);
    EXPECT_EQ(preferred_language(), c.expected) << (c.lang ? c.lang : "(no LANG)");
  }
}

TEST(UserFolders, IdentifierUnderXdgBaseAndNothingElse) {
  g_setenv("XDG_CONFIG_HOME", "/tmp/eg-config-base", TRUE);
  const auto dir = user_cache_dir("app.emberglow.desktop");
  ASSERT_TRUE(dir);
  EXPECT_EQ(dir->filename(), "app.emberglow.desktop");
  for (const char* bad : {"", ".", "..", "../x", "a/b"}) {
    EXPECT_FALSE(user_config_dir(bad)) << bad;
  }
}

TEST(PageOrigin, OnlyTheProgramsOwnOrigin) {
  EXPECT_EQ(page_uri("en/wall.html"), "emberglow://app/en/wall.html");
  EXPECT_EQ(page_uri("/zh-tw/wall.html"), "emberglow://app/zh-tw/wall.html");
  // A language override with address characters stays a path on the same origin.
  EXPECT_EQ(page_uri("x?y#z/wall.html"), "emberglow://app/x%3Fy%23z/wall.html");
  for (const char* uri : {"emberglow://app", "emberglow://app/", "emberglow://app/en/wall?p=1",
                          "emberglow://app#x"}) {
    EXPECT_TRUE(is_page_origin(uri)) << uri;
  }
  for (const char* uri :
       {"emberglow://app.evil/", "emberglow://app:8080/", "emberglow://app@x/", "emberglow://apps/",
        "https://app/", "about:blank", "file:///etc/passwd", ""}) {
    EXPECT_FALSE(is_page_origin(uri)) << uri;
  }
}

TEST(JsonText, NeverThrowsOnBadUtf8) {
  const Json value{{"s", std::string("ok \xff\xfe end")}};
  const auto text = json_text(value);
  EXPECT_TRUE(g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) << text;
  EXPECT_EQ(json_text(Json{{"b", 1}, {"a", nullptr}}), R"({"a":null,"b":1})");
}

TEST(DesktopExecLine, QuotesWhatTheEntryFormatReserves) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"/usr/bin/emberglow", "--autostart"}, "/usr/bin/emberglow --autostart"},
      {{"/opt/My Apps/emberglow", "--autostart"}, "\"/opt/My Apps/emberglow\" --autostart"},
      {{"/home/a$b/emb\"er`glow\\x"}, "\"/home/a\\$b/emb\\\"er\\`glow\\\\x\""},
      {{"/tmp/100%/emberglow"}, "/tmp/100%%/emberglow"},
      {{"/tmp/it's"}, "\"/tmp/it's\""},
      {{""}, "\"\""},
  };
  for (const auto& [command, line] : cases) EXPECT_EQ(desktop_exec_line(command), line);
}

// A login entry must survive upgrades: it names the program by its PATH name
// when that is the running file, and a build folder's program by itself.
TEST(LaunchPath, NamesTheInstalledProgramByItsStablePath) {
  gchar* dir = g_dir_make_tmp("eg-launch-XXXXXX", nullptr);
  const std::filesystem::path root = dir;
  g_free(dir);
  for (const char* sub : {"bin", "opt/emberglow-0.1.1", "build", "links"}) {
    std::filesystem::create_directories(root / sub);
  }
  for (const char* file : {"bin/emberglow", "opt/emberglow-0.1.1/emberglow", "build/emberglow"}) {
    std::ofstream(root / file) << "#!/bin/sh\n";
    std::filesystem::permissions(root / file, std::filesystem::perms::owner_all);
  }
  std::filesystem::create_symlink(root / "opt/emberglow-0.1.1/emberglow", root / "links/emberglow");
  const std::string old_path = g_getenv("PATH") ? g_getenv("PATH") : "";
  struct Case {
    std::string path_var;
    std::filesystem::path running;  // as /proc/self/exe names it
    std::filesystem::path expected;
  };
  const Case cases[] = {
      {(root / "bin").string(), root / "bin/emberglow", root / "bin/emberglow"},
      // replaced by an upgrade while it runs
      {(root / "bin").string(), root / "bin/emberglow (deleted)", root / "bin/emberglow"},
      // removed while it runs: still the path it was started from
      {(root / "links").string(), root / "gone/emberglow (deleted)", root / "gone/emberglow"},
      // a versioned folder reached through a link on PATH
      {(root / "links").string(), root / "opt/emberglow-0.1.1/emberglow", root / "links/emberglow"},
      // a build folder's program is not the one on PATH
      {(root / "bin").string(), root / "build/emberglow", root / "build/emberglow"},
      {"", root / "build/emberglow", root / "build/emberglow"},
  };
  for (const auto& c : cases) {
    g_setenv("PATH", c.path_var.c_str(), TRUE);
    EXPECT_EQ(launch_path(c.running.string()), c.expected.string()) << c.running;
  }
  g_setenv("PATH", old_path.c_str(), TRUE);
  std::filesystem::remove_all(root);
}

class AutostartFile : public testing::Test {
 protected:
  void SetUp() override {
    gchar* dir = g_dir_make_tmp("eg-autostart-XXXXXX", nullptr);
    root_ = dir;
    g_free(dir);
    entry_ = {root_ / "autostart" / "app.emberglow.desktop.desktop",
              "EMBERGLOW",
              {"/opt/Ember Glow/emberglow", "--autostart"}};
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  void write(const std::string& text) {
    std::filesystem::create_directories(entry_.file.parent_path());
    std::ofstream(entry_.file) << text;
  }
  std::filesystem::path root_;
  AutostartEntry entry_;
};

TEST_F(AutostartFile, EnableWritesAnEntryThatLaunchesTheProgram) {
  EXPECT_EQ(autostart_enabled(entry_), false);
  ASSERT_TRUE(enable_autostart(entry_));
  EXPECT_EQ(autostart_enabled(entry_), true);
  GKeyFile* keys = g_key_file_new();
  ASSERT_TRUE(g_key_file_load_from_file(keys, entry_.file.c_str(), G_KEY_FILE_NONE, nullptr));
  gchar* exec = g_key_file_get_string(keys, "Desktop Entry", "Exec", nullptr);
  EXPECT_STREQ(exec, "\"/opt/Ember Glow/emberglow\" --autostart");
  gchar* type = g_key_file_get_string(keys, "Desktop Entry", "Type", nullptr);
  EXPECT_STREQ(type, "Application");
  g_free(exec);
  g_free(type);
  g_key_file_free(keys);
  ASSERT_TRUE(enable_autostart(entry_)) << "enabling twice is fine";
  ASSERT_TRUE(disable_autostart(entry_));
  EXPECT_EQ(autostart_enabled(entry_), false);
  EXPECT_TRUE(disable_autostart(entry_)) << "disabling a missing entry is fine";
}

TEST_F(AutostartFile, SwitchedOffEntriesCountAsDisabled) {
  const std::pair<const char*, Result<bool>> cases[] = {
      {"[Desktop Entry]\nType=Application\nExec=x\n", true},
      {"[Desktop Entry]\nType=Application\nExec=x\nHidden=true\n", false},
      {"[Desktop Entry]\nType=Application\nExec=x\nX-GNOME-Autostart-enabled=false\n", false},
  };
  for (const auto& [text, enabled] : cases) {
    write(text);
    EXPECT_EQ(autostart_enabled(entry_), enabled) << text;
  }
  write("not a key file [");
  EXPECT_FALSE(autostart_enabled(entry_).has_value());
}

TEST(CoversItsMonitor, FullScreenGeometryRule) {
  const std::vector<Rect> monitors{{0, 0, 1920, 1080}, {1920, -200, 2560, 1440}};
  struct Case {
    Rect window;
    bool covers;
  };
  const Case cases[] = {
      {{0, 0, 1920, 1080}, true},
      {{-8, -8, 1936, 1096}, true},      // borderless, a little larger
      {{0, 0, 1920, 1040}, false},       // maximised, taskbar visible
      {{1920, -200, 2560, 1440}, true},  // the second monitor
      {{1900, -200, 2600, 1440}, true},  // mostly on the second, covering it
      {{0, 0, 4480, 1240}, false},       // spans both, most on the second, not its top
      {{100, 100, 300, 200}, false},
      {{5000, 5000, 10, 10}, false},  // off every monitor: the nearest is not covered
      {{0, 0, 0, 0}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(covers_its_monitor(c.window, monitors), c.covers)
        << c.window.x << "," << c.window.y << " " << c.window.width << "x" << c.window.height;
  }
  EXPECT_FALSE(covers_its_monitor({0, 0, 1920, 1080}, {}));
}

TEST(PhysicalMonitor, LogicalTimesScale) {
  const GdkRectangle logical{960, -100, 1280, 720};
  const auto m = physical_monitor(logical, 2);
  EXPECT_EQ(m.rect.x, 1920);
  EXPECT_EQ(m.rect.y, -200);
  EXPECT_EQ(m.rect.width, 2560u);
  EXPECT_EQ(m.rect.height, 1440u);
  EXPECT_EQ(m.scale, 2.0);
  EXPECT_EQ(physical_monitor(logical, 0).rect.width, 1280u) << "a bad scale counts as 1";
}

// A 40x20 desktop window at (100, 50) on a plain colour with one "icon" and a
// label halo a few levels off the colour.
struct IconDesktopImage {
  static constexpr std::uint32_t plain = 0xff203040;
  std::vector<std::uint32_t> pixels = std::vector<std::uint32_t>(40 * 20, plain);
  IconDesktopImage() {
    for (int y = 2; y < 6; ++y) {
      for (int x = 3; x < 7; ++x) pixels[y * 40 + x] = 0xffe0e0e0;  // the icon
    }
    pixels[7 * 40 + 4] = 0xff263646;    // halo: within 8 levels per channel
    pixels[19 * 40 + 39] = 0xff213141;  // dithering
  }
  DesktopPixels view() const { return {pixels.data(), 40, 20, 40, 100, 50}; }
};

bool wallpaper_at(const std::vector<std::uint8_t>& bits, const Rect& area, int x, int y) {
  const int row_bytes = (static_cast<int>(area.width) + 7) / 8;
  return bits[(y - area.y) * row_bytes + (x - area.x) / 8] >> ((x - area.x) % 8) & 1;
}

TEST(DesktopMask, PlainColourFoundPicturesRefused) {
  IconDesktopImage plain;
  EXPECT_EQ(solid_background(plain.view()), IconDesktopImage::plain & 0xffffffu);
  std::vector<std::uint32_t> gradient(40 * 20);
  for (std::size_t i = 0; i < gradient.size(); ++i) gradient[i] = 0xff000000u | std::uint32_t(i);
  EXPECT_EQ(solid_background({gradient.data(), 40, 20, 40, 0, 0}), std::nullopt);
  EXPECT_EQ(solid_background({}), std::nullopt);
}

TEST(DesktopMask, HolesOnlyWhereTheDesktopDrawsSomething) {
  const IconDesktopImage desktop;
  // A monitor that starts left of and above the desktop window: screen coordinates line up.
  const Rect area{90, 45, 60, 30};
  const auto bits = wallpaper_bitmap(desktop.view(), area, IconDesktopImage::plain & 0xffffffu);
  ASSERT_EQ(bits.size(), 8u * 30u);
  const struct {
    int x, y;
    bool wallpaper;
  } cases[] = {
      {103, 52, false},  // the icon's corner
      {106, 55, false},  // its opposite corner
      {107, 55, true},   // just right of it
      {104, 57, true},   // the halo
      {139, 69, true},   // dithering
      {95, 47, true},    // outside the desktop window
      {149, 74, true},   // the area's last pixel
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wallpaper_at(bits, area, c.x, c.y), c.wallpaper) << c.x << "," << c.y;
  }
}

// The desktop a stack of windows leaves on a monitor, and the 2 % rule.
TEST(DesktopRegion, AreaShownAndCoveredMonitors) {
  const Rect monitor{0, 0, 1000, 1000};
  const struct {
    const char* what;
    std::vector<Rect> windows;
    std::int64_t shown;
    bool covered;
  } cases[] = {
      {"nothing", {}, 1'000'000, false},
      {"one window past every edge", {{-10, -10, 1020, 1020}}, 0, true},
      {"two halves side by side", {{0, 0, 500, 1000}, {500, 0, 500, 1000}}, 0, true},
      {"an overlapping pair counts once", {{0, 0, 600, 1000}, {400, 0, 600, 500}}, 200'000, false},
      {"a 1 % strip left", {{10, 0, 990, 1000}}, 10'000, true},
      {"a 2 % strip left", {{20, 0, 980, 1000}}, 20'000, false},
      {"a frame round a hole",
       {{0, 0, 1000, 100}, {0, 900, 1000, 100}, {0, 0, 100, 1000}, {900, 0, 100, 1000}},
       640'000,
       false},
      {"on another monitor", {{1000, 0, 1000, 1000}}, 1'000'000, false},
      {"empty windows", {{0, 0, 0, 1000}, {0, 0, 1000, 0}}, 1'000'000, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(desktop_area_shown(monitor, c.windows), c.shown) << c.what;
    EXPECT_EQ(covered_monitors_of({monitor}, c.windows), std::vector<bool>{c.covered}) << c.what;
  }
  // Each monitor on its own: a window over the left one covers only that one.
  EXPECT_EQ(covered_monitors_of({{0, 0, 800, 600}, {800, 0, 800, 600}}, {{0, 0, 800, 600}}),
            (std::vector<bool>{true, false}));
  EXPECT_EQ(covered_monitors_of({{0, 0, 0, 0}}, {}), std::vector<bool>{false});
}

// Two monitors, the second at scale 2 (device pixels), and the outputs the
// compositor lists in the other order, by their logical places.
TEST(WaylandCover, EachMonitorFollowsTheWindowsOnItsOwnOutput) {
  namespace ft = foreign_toplevel;
  constexpr std::uint32_t maximised = 1u << ft::maximized, minimised = 1u << ft::minimized,
                          focused = 1u << ft::activated, full = 1u << ft::fullscreen;
  const std::vector<Monitor> monitors{{{0, 0, 1280, 800}, 1.0}, {{2560, 0, 2048, 1536}, 2.0}};
  const std::vector<std::optional<Rect>> places{Rect{1280, 0, 1024, 768}, Rect{0, 0, 1280, 800}};
  const struct {
    const char* what;
    std::vector<ListedWindow> windows;
    std::vector<bool> covered;
  } cases[] = {
      {"no window", {}, {false, false}},
      {"maximised on the first monitor's output", {{maximised, {1}}}, {true, false}},
      {"full screen, not focused, on the second's", {{full, {0}}}, {false, true}},
      {"maximised but minimised", {{maximised | minimised, {1}}}, {false, false}},
      {"focused but only tiled", {{focused, {0, 1}}}, {false, false}},
      {"maximised across both outputs", {{maximised, {0, 1}}}, {true, true}},
      {"one maximised on each", {{maximised, {0}}, {maximised | focused, {1}}}, {true, true}},
      {"on no output yet", {{maximised, {}}}, {false, false}},
      {"on an output that is gone", {{maximised, {7}}}, {false, false}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(monitors_filled(monitors, places, c.windows), c.covered) << c.what;

  // Without output places (no xdg-output) both lists are in the compositor's order.
  EXPECT_EQ(output_of_monitors(monitors, {std::nullopt, std::nullopt}), (std::vector<int>{0, 1}));
  EXPECT_EQ(output_of_monitors(monitors, {std::nullopt}), (std::vector<int>{0, -1}));
  // With places, a monitor no output starts at has none.
  EXPECT_EQ(output_of_monitors({{{5, 5, 10, 10}, 1.0}}, places), std::vector<int>{-1});
}

// The values of each writeConfig(key, value) line of a script, parsed back.
std::vector<std::pair<std::string, nlohmann::json>> written(const std::string& script) {
  std::vector<std::pair<std::string, nlohmann::json>> out;
  constexpr std::string_view call = "d.writeConfig(";
  for (auto at = script.find(call); at != script.npos; at = script.find(call, at + 1)) {
    const auto end = script.find(");\n", at);
    const auto args = nlohmann::json::parse(
        "[" + script.substr(at + call.size(), end - at - call.size()) + "]", nullptr, false);
    if (args.is_discarded() || args.size() != 2) return {};
    out.emplace_back(args[0].get<std::string>(), args[1]);
  }
  return out;
}

// Outside data (a choice read from the user's file, a cache path) reach the
// script only as JSON literals: quotes, line breaks and line separators
// cannot end the literal or the line.
TEST(PlasmaWallpaperScript, ValuesStayLiteralsOnOneLine) {
  const std::string hostile[] = {"plain",      "a'); evil(); ('", "a\"); evil(); (\"",
                                 "two\nlines", "sep\u2028arator", "back\\slash",
                                 "</script>",  "\xff\xfe bad"};
  for (const std::string& value : hostile) {
    const std::string script = plasma_write_script(0, {{"Sid", value}, {"Paused", true}});
    const bool plain = std::all_of(script.begin(), script.end(),
                                   [](char c) { return c == '\n' || (c >= 0x20 && c < 0x7f); });
    EXPECT_TRUE(plain) << "a control or non-ASCII byte from " << value;
    const auto keys = written(script);
    ASSERT_EQ(keys.size(), 2u) << script;
    EXPECT_EQ(keys[0].first, "Paused");
    EXPECT_EQ(keys[1].first, "Sid");
    if (g_utf8_validate(value.data(), static_cast<gssize>(value.size()), nullptr)) {
      EXPECT_EQ(keys[1].second, value) << script;
    }
  }
  // Only the desktop of the monitor concerned, or every one showing the plugin.
  EXPECT_NE(plasma_write_script(1, {{"Fps", 15}}).find("d.screen != 1"), std::string::npos);
  EXPECT_EQ(plasma_write_script(std::nullopt, {{"Fps", 15}}).find("d.screen"), std::string::npos);
  EXPECT_NE(plasma_write_script(std::nullopt, {}).find("\"app.emberglow.wallpaper\""),
            std::string::npos);
}

TEST(PlasmaWallpaperKeys, FromEventsAndStartRecords) {
  using nlohmann::json;
  const std::tuple<const char*, json, json> events[] = {
      {"wall:pause", true, {{"Paused", true}}},
      {"wall:fps", 15, {{"Fps", 15}}},
      {"wall:set",
       {{"map", "de_nuke"}, {"sid", "7"}, {"speed", 4}},
       {{"Map", "de_nuke"}, {"Sid", "7"}, {"Speed", 4}}},
      {"wall:set", {{"map", 3}, {"sid", "7"}}, {{"Sid", "7"}}},
      {"wall:pause", "yes", json::object()},
      {"wall:other", true, json::object()},
  };
  for (const auto& [event, payload, keys] : events) {
    EXPECT_EQ(plasma_event_keys(event, payload), keys) << event << " " << payload;
  }

  const auto record = start_record_of(
      R"(window.EG_INIT = {"fps":15,"m":"de_nuke","p":"7","paused":true,"s":3,"ui":false};)");
  ASSERT_TRUE(record);
  EXPECT_EQ(plasma_start_keys(*record, "zh-tw", "file:///c/wall/"),
            json({{"DataFolder", "file:///c/wall/"},
                  {"Fps", 15},
                  {"Lang", "zh-tw"},
                  {"Map", "de_nuke"},
                  {"Paused", true},
                  {"Sid", "7"},
                  {"Speed", 3}}));
  // No choice yet and the full rate: the page's own defaults.
  const auto bare =
      start_record_of(R"(window.EG_INIT = {"m":null,"p":null,"paused":false,"s":2,"ui":false};)");
  ASSERT_TRUE(bare);
  EXPECT_EQ(
      plasma_start_keys(*bare, "en", ""),
      json({{"DataFolder", ""}, {"Fps", 30}, {"Lang", "en"}, {"Paused", false}, {"Speed", 2}}));
  for (const char* broken : {"", "window.EG_INIT = ;", "window.EG_INIT = [1];", "alert(1);"}) {
    EXPECT_FALSE(start_record_of(broken)) << broken;
  }
}

// A program toggling full screen every 10 ms for a second: Plasma's whole
// configuration file is rewritten at most twice, never by two writes at once,
// and the last write carries the newest value. Clock and timers are the test's.
TEST(PlasmaWrites, ABurstBecomesAtMostOneWriteASecond) {
  using namespace std::chrono_literals;
  PacedWrites::Clock::time_point now{};
  std::vector<std::pair<PacedWrites::Clock::time_point, std::function<void()>>> timers;
  std::vector<std::string> sent;
  std::vector<PacedWrites::Finished> in_flight;
  std::size_t most_in_flight = 0;
  std::vector<std::string> errors;
  PacedWrites writes(
      [&](const std::string& script, PacedWrites::Finished finished) {
        sent.push_back(script);
        in_flight.push_back(std::move(finished));
        most_in_flight = std::max(most_in_flight, in_flight.size());
      },
      [&](PacedWrites::Clock::duration delay, std::function<void()> task) {
        timers.emplace_back(now + delay, std::move(task));
      },
      [&] { return now; });
  // Moves the clock on: Plasma answers the write in flight (the first with an
  // error), and the timers that are due run.
  auto advance = [&](PacedWrites::Clock::duration step) {
    now += step;
    for (bool ran = true; ran;) {
      ran = false;
      if (!in_flight.empty() && sent.size() > 0) {
        auto finished = std::move(in_flight.front());
        in_flight.erase(in_flight.begin());
        finished(sent.size() == 1 ? std::optional<std::string>("plasmashell is busy")
                                  : std::nullopt);
        ran = true;
      }
      for (std::size_t n = 0; n < timers.size(); ++n) {
        if (timers[n].first > now) continue;
        auto task = std::move(timers[n].second);
        timers.erase(timers.begin() + static_cast<std::ptrdiff_t>(n));
        task();
        ran = true;
        break;
      }
    }
  };
  auto report = [&](std::string error) { errors.push_back(std::move(error)); };

  for (int n = 0; n < 100; ++n) {
    writes.write(std::nullopt, {{"Paused", n % 2 == 0}}, report);
    if (n == 50) writes.write(1, {{"Fps", 15}}, report);
    advance(10ms);
  }
  EXPECT_LE(sent.size(), 2u);
  advance(2s);
  ASSERT_EQ(sent.size(), 2u) << "what was asked after the first write still goes out";
  EXPECT_EQ(most_in_flight, 1u);
  EXPECT_EQ(errors, std::vector<std::string>{"plasmashell is busy"});
  const auto last = written(sent.back());
  EXPECT_EQ(last,
            (std::vector<std::pair<std::string, nlohmann::json>>{{"Fps", 15}, {"Paused", false}}))
      << sent.back();
  EXPECT_NE(sent.back().find("d.screen != 1"), std::string::npos) << "the rate for its screen";

  // Quiet for long enough: the next change goes out at once.
  advance(5s);
  writes.write(std::nullopt, {{"Paused", true}}, report);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(written(sent.back()),
            (std::vector<std::pair<std::string, nlohmann::json>>{{"Paused", true}}));
}

}  // namespace
}  // namespace eg::gtk
