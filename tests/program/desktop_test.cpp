// The real program on two monitors (Xorg dummy outputs) under openbox: one
// desktop-type wallpaper window per monitor, the full-screen pause, the pause
// of a covered monitor, monitor removal, the tray
// pause and applying a choice from the settings page.
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <functional>
#include <thread>

#include "program_fixture.h"
#include "site_suite.h"

namespace eg::test {
namespace {

// Runs the real program against the sample site and checks it from outside: window properties
// through X, page state through scripts evaluated over the bus, and settings through the saved
// file. The usual path is to save a choice, start the program, wait for two wallpaper windows,
// wait for their probes, then act and poll for the effect. The probe keeps a history of the pauses
// and choices a page received, so the tests compare whole lists: [true, false] means paused once
// and resumed once. Waiting for the probes first matters, because without a probe there is no
// history to read.
class DesktopTest : public SampleSiteSuite<> {
 protected:
  void SetUp() override {
    // Every test starts with both monitors on.
    run_command({"xrandr", "--output", "DUMMY1", "--mode", "1024x768", "--pos", "1280x0"});
    // Polled, because the new mode may show up in the monitor list after xrandr returns. A fatal
    // failure in SetUp keeps the test body from running.
    ASSERT_TRUE(eventually(5s, [] { return x_monitors().size() == 2; }));
    ASSERT_TRUE(site_->index().is_object()) << "the sample site did not start";
  }

  // The choice is written before the program is launched, so it is already there at start-up and
  // the wallpaper windows open without any visit to the settings page.
  std::unique_ptr<Program> start_with_choice(bool paused = false) {
    save_choice(folders_, site_->index(), paused);
    auto program = std::make_unique<Program>(folders_);
    // The wait also ends when the program exits, so a crash at start does not cost the full 30
    // seconds; the caller's own wait for windows then fails. EXPECT is used because ASSERT cannot
    // return from a function that has a result.
    EXPECT_TRUE(eventually(30s, [&] { return bus_.ready() || !program->running(); }))
        << program->log();
    return program;
  }

  std::vector<std::string> wall_labels() { return wall_labels_of(bus_); }

  // Waits until every wallpaper page has loaded and carries the probe.
  bool probes_in(const std::vector<std::string>& labels) {
    // Each round asks all the labels again from the first one, so the result is true only when one
    // single pass found every page ready.
    return eventually(30s, [&] {
      for (const auto& label : labels) {
        const auto ok = bus_.eval(label, page_probe_ready);
        // No answer (no such window yet, or a page still loading) and an answer other than true
        // both mean another round.
        if (!ok || *ok != true) return false;
      }
      return true;
    });
  }

  // Opens the settings window from the tray and waits for its page.
  bool settings_page_open() {
    if (!bus_.click_tray("Choose pro and map…")) return false;
    return eventually(30s, [&] {
      // A new view first holds an empty document that is already "complete".
      const auto ready = bus_.eval("settings", "location.protocol + document.readyState");
      // The protocol includes its colon, so the loaded page gives "emberglow:complete" while an
      // empty about:blank document gives "about:complete" and is passed over.
      return ready && *ready == "emberglow:complete";
    });
  }

  Json probe(const std::string& label) { return page_probe(bus_, label); }
  bool drawing(const std::string& label) { return page_drawing(bus_, label); }

  // The folders and the bus outlive the program: tests hold it in a local variable, and a test
  // body's locals are destroyed before the fixture's members.
  UserFolders folders_;
  ProgramBus bus_;
};

TEST_F(DesktopTest, SavedChoiceCoversEachMonitorWithADesktopWindow) {
  auto program = start_with_choice();
  ASSERT_TRUE(eventually(20s, [&] { return wall_labels().size() == 2; })) << program->log();
  ASSERT_TRUE(probes_in({"wall-0", "wall-1"})) << program->log();
  const auto monitors = x_monitors();
  ASSERT_EQ(monitors.size(), 2u);
  // Label wall-n is compared with monitors[n], so the program has to number its windows in the
  // order in which x_monitors lists the monitors.
  for (int n = 0; n < 2; ++n) {
    const auto w = *bus_.window("wall-" + std::to_string(n));
    const unsigned long xid = w["xid"];
    EXPECT_NE(x_property(xid, "_NET_WM_WINDOW_TYPE").find("_NET_WM_WINDOW_TYPE_DESKTOP"),
              std::string::npos);
    const auto state = x_property(xid, "_NET_WM_STATE");
    EXPECT_NE(state.find("_NET_WM_STATE_BELOW"), std::string::npos) << state;
    EXPECT_NE(state.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << state;
    // 4294967295 is 0xFFFFFFFF, the window manager hint for a window that belongs to all desktops.
    EXPECT_NE(x_property(xid, "_NET_WM_DESKTOP").find("4294967295"), std::string::npos)
        << "on every workspace";
    // Polled, since the window manager places windows asynchronously; the hints above are read
    // just once.
    EXPECT_TRUE(eventually(5s, [&] { return x_geometry(xid) == monitors[n]; }))
        << "wall-" << n << " does not cover its monitor";
    EXPECT_EQ(bus_.eval(w["label"], "[location.pathname, EG_INIT.ui, EG_INIT.paused]"),
              Json::array({"/en/wall.html", false, false}));
  }
  EXPECT_FALSE(bus_.window("settings")) << "a saved choice opens no settings window";
  EXPECT_TRUE(eventually(20s, [&] { return drawing("wall-0") && drawing("wall-1"); }));
  std::this_thread::sleep_for(3s);  // let a few rounds of the path grow for the picture
  EXPECT_TRUE(save_screenshot(artifact_dir() / "desktop-two-monitors.png"));
}

TEST_F(DesktopTest, WallpaperPagesShareOneWebProcessAndComeBackTogether) {
  auto program = start_with_choice();
  ASSERT_TRUE(eventually(20s, [&] { return wall_labels().size() == 2; }));
  ASSERT_TRUE(probes_in({"wall-0", "wall-1"})) << program->log();
  const auto shared = web_processes_of(program->pid());
  ASSERT_EQ(shared.size(), 1u) << "one web process for every monitor";
  // bubblewrap works on this machine: the page runs in WebKit's sandbox.
  EXPECT_TRUE(sandboxed(shared[0]));

  // The shared process dies: every wallpaper page loads again from its start-up record.
  for (const char* label : {"wall-0", "wall-1"}) {
    // A mark on the window object lives as long as its document. Finding it undefined later proves
    // that the page was really loaded again.
    ASSERT_TRUE(bus_.eval(label, "window.beforeCrash = 1"));
  }
  // SIGKILL cannot be caught, so the web process gets no chance to clean up or say goodbye.
  kill(shared[0], SIGKILL);
  EXPECT_TRUE(eventually(30s, [&] {
    for (const char* label : {"wall-0", "wall-1"}) {
      // Both parts are needed: "complete" alone also fits the old page, and an undefined mark
      // alone also fits a new page that is still loading. While there is no page to ask, the
      // missing answer means another round.
      const auto state = bus_.eval(label, "[typeof window.beforeCrash, document.readyState]");
      if (!state || *state != Json::array({"undefined", "complete"})) return false;
    }
    return true;
  })) << program->log();
  EXPECT_TRUE(eventually(20s, [&] { return drawing("wall-0") && drawing("wall-1"); }));
  EXPECT_EQ(web_processes_of(program->pid()).size(), 1u) << "still shared after the crash";

  // The settings page keeps a process of its own.
  ASSERT_TRUE(bus_.click_tray("Choose pro and map…"));
  // One process shared by the wallpapers plus one for the settings page makes two.
  EXPECT_TRUE(eventually(20s, [&] { return web_processes_of(program->pid()).size() == 2; }));
  EXPECT_TRUE(program->running());
}

TEST_F(DesktopTest, FullScreenWindowPausesEveryPageUntilItLeaves) {
  auto program = start_with_choice();
  ASSERT_TRUE(eventually(20s, [&] { return wall_labels().size() == 2; }));
  ASSERT_TRUE(probes_in({"wall-0", "wall-1"}));
  // Drawing has to be seen first, or the checks below that it stopped would also pass on pages
  // that never started.
  ASSERT_TRUE(eventually(20s, [&] { return drawing("wall-0") && drawing("wall-1"); }));

  GError* error = nullptr;
  // The argument list of g_subprocess_new ends at the null pointer, which must stay last.
  GSubprocess* game = g_subprocess_new(G_SUBPROCESS_FLAGS_NONE, &error, EG_PLAIN_WINDOW, "a game",
                                       "--fullscreen", nullptr);
  ASSERT_TRUE(game);
  // Returns the page's whole pause history. Comparing it in full also catches a pause that was
  // sent twice, which a look at the last entry would miss.
  auto pauses = [&](const std::string& label) { return probe(label)["pauses"]; };
  EXPECT_TRUE(eventually(8s, [&] {
    return pauses("wall-0") == Json::array({true}) && pauses("wall-1") == Json::array({true});
  })) << pauses("wall-0");
  EXPECT_FALSE(drawing("wall-0"));
  EXPECT_FALSE(drawing("wall-1"));
  EXPECT_EQ(bus_.tray_menu()[1]["label"], "Pause wallpaper") << "the item follows the user only";

  // Killing the process closes its X connection, and the server then removes its window. The wait
  // reaps the process, so it is surely gone before the checks go on.
  g_subprocess_force_exit(game);
  g_subprocess_wait(game, nullptr, nullptr);
  g_object_unref(game);
  EXPECT_TRUE(eventually(8s, [&] {
    return pauses("wall-0") == Json::array({true, false}) &&
           pauses("wall-1") == Json::array({true, false});
  }));
  EXPECT_TRUE(eventually(10s, [&] { return drawing("wall-0") && drawing("wall-1"); }))
      << probe("wall-0").dump();

  // A borderless window over a whole monitor counts too, without the full-screen state.
  const auto m = x_monitors()[1];
  // The strings made by to_string are temporaries that live until the end of this full statement,
  // long enough for the call to read their c_str pointers.
  GSubprocess* cover =
      g_subprocess_new(G_SUBPROCESS_FLAGS_NONE, &error, EG_PLAIN_WINDOW, "a video", "--cover",
                       std::to_string(m.x).c_str(), std::to_string(m.y).c_str(),
                       std::to_string(m.width).c_str(), std::to_string(m.height).c_str(), nullptr);
  ASSERT_TRUE(cover);
  // In the foreground it is a full-screen application: every page pauses.
  EXPECT_TRUE(eventually(8s, [&] { return pauses("wall-0").size() == 3; }));
  // The history is now true, false, true: the game came, the game left, the cover came.
  EXPECT_EQ(pauses("wall-0").back(), true);
  g_subprocess_force_exit(cover);
  g_subprocess_wait(cover, nullptr, nullptr);
  g_object_unref(cover);
}

// A monitor covered by other programs' windows pauses its own page only: two
// borderless windows side by side, then framed maximised windows (their title
// bars are outside the client area: the frame extents count).
TEST_F(DesktopTest, CoveredMonitorPausesItsOwnPageOnly) {
  auto program = start_with_choice();
  ASSERT_TRUE(eventually(20s, [&] { return wall_labels().size() == 2; }));
  ASSERT_TRUE(probes_in({"wall-0", "wall-1"}));
  auto pauses = [&](const std::string& label) { return probe(label)["pauses"]; };
  const auto monitors = x_monitors();
  const XGeometry& m = monitors[0];
  // The strings are taken by value so that the pointers collected in argv stay valid until the
  // process is spawned. The closing null pointer marks the end of the list.
  auto window = [](std::vector<std::string> args) {
    std::vector<const char*> argv{EG_PLAIN_WINDOW};
    for (const auto& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    GError* error = nullptr;
    return g_subprocess_newv(argv.data(), G_SUBPROCESS_FLAGS_NONE, &error);
  };
  auto end = [](GSubprocess* w) {
    g_subprocess_force_exit(w);
    g_subprocess_wait(w, nullptr, nullptr);
    g_object_unref(w);
  };
  // The halves must add up to the full width: a width of 1280 gives two windows of 640, the second
  // starting at m.x + 640. An odd width would leave one column uncovered.
  const auto half = std::to_string(m.width / 2), height = std::to_string(m.height);
  GSubprocess* left =
      window({"left", "--cover", std::to_string(m.x), std::to_string(m.y), half, height});
  GSubprocess* right = window(
      {"right", "--cover", std::to_string(m.x + m.width / 2), std::to_string(m.y), half, height});
  ASSERT_TRUE(left && right);
  EXPECT_TRUE(eventually(8s, [&] { return pauses("wall-0") == Json::array({true}); }))
      << pauses("wall-0");
  EXPECT_FALSE(drawing("wall-0"));
  EXPECT_TRUE(drawing("wall-1"));
  // An empty history shows that this page was sent no pause at all, which is stronger than its
  // still drawing.
  EXPECT_EQ(pauses("wall-1"), Json::array());
  const auto menu = bus_.tray_menu();
  EXPECT_EQ(menu[1]["label"], "Pause wallpaper") << "the item follows the user only";
  EXPECT_EQ(menu[2]["label"], "Paused: monitor covered by windows") << menu.dump();
  // The default of true makes the check fail when the entry lacks the key, so the status line has
  // to be disabled explicitly.
  EXPECT_EQ(menu[2].value("enabled", true), false);

  end(right);  // half of monitor 0 shows the desktop again
  EXPECT_TRUE(eventually(8s, [&] {
    return pauses("wall-0") == Json::array({true, false});
  })) << pauses("wall-0");
  EXPECT_TRUE(drawing("wall-0"));
  end(left);

  // The offset of 50 pixels puts the window well inside the wanted monitor, so that it is that
  // monitor the window manager maximises it on.
  GSubprocess* editor =
      window({"an editor", "--maximize", std::to_string(m.x + 50), std::to_string(m.y + 50)});
  GSubprocess* browser = window({"a browser", "--maximize", std::to_string(monitors[1].x + 50),
                                 std::to_string(monitors[1].y + 50)});
  ASSERT_TRUE(editor && browser);
  EXPECT_TRUE(eventually(8s,
                         [&] {
                           // The first two entries of wall-0 come from the half-width windows
                           // above; wall-1 gets its first pause here.
                           return pauses("wall-0") == Json::array({true, false, true}) &&
                                  pauses("wall-1") == Json::array({true});
                         }))
      << pauses("wall-0") << pauses("wall-1");
  end(browser);
  EXPECT_TRUE(eventually(8s, [&] { return pauses("wall-1") == Json::array({true, false}); }));
  EXPECT_EQ(pauses("wall-0").size(), 3u) << "monitor 0 stays covered";

  // The program's own settings window, maximised there, is no reason to pause.
  ASSERT_TRUE(bus_.click_tray(bus_.tray_menu()[0]["label"]));
  ASSERT_TRUE(eventually(20s, [&] { return bus_.window("settings").has_value(); }));
  // wmctrl with -i takes the numeric window id instead of a title, so no other window can match by
  // name.
  const std::string settings =
      std::to_string((*bus_.window("settings"))["xid"].get<unsigned long>());
  // Move first, maximise second: maximising fills the monitor the window is on at that moment. The
  // -e fields are gravity, x, y, width and height, where -1 keeps the current size.
  run_command({"wmctrl", "-i", "-r", settings, "-e",
               "0," + std::to_string(monitors[1].x + 50) + "," +
                   std::to_string(monitors[1].y + 50) + ",-1,-1"});
  run_command({"wmctrl", "-i", "-r", settings, "-b", "add,maximized_vert,maximized_horz"});
  // That nothing happens cannot be polled for, so a fixed wait gives a wrong pause time to arrive.
  std::this_thread::sleep_for(5s);
  EXPECT_EQ(pauses("wall-1"), Json::array({true, false}));
  end(editor);
}

// Overlays that stay up over the desktop (translucent, or taking no input)
// do not hide it: filling every monitor, they pause nothing.
TEST_F(DesktopTest, OverlaysOverEveryMonitorPauseNothing) {
  auto program = start_with_choice();
  ASSERT_TRUE(eventually(20s, [&] { return wall_labels().size() == 2; }));
  ASSERT_TRUE(probes_in({"wall-0", "wall-1"}));
  const auto monitors = x_monitors();
  // The second kind also checks the end of the first: the history must still be empty after the
  // click-through overlays have gone.
  for (const char* kind : {"--click-through", "--translucent"}) {
    std::vector<GSubprocess*> overlays;
    for (const auto& m : monitors) {
      GError* error = nullptr;
      overlays.push_back(g_subprocess_new(
          G_SUBPROCESS_FLAGS_NONE, &error, EG_PLAIN_WINDOW, "an overlay", "--cover",
          std::to_string(m.x).c_str(), std::to_string(m.y).c_str(), std::to_string(m.width).c_str(),
          std::to_string(m.height).c_str(), kind, nullptr));
      ASSERT_TRUE(overlays.back());
    }
    std::this_thread::sleep_for(6s);  // the windows map, then two watcher cycles
    EXPECT_EQ(probe("wall-0")["pauses"], Json::array()) << kind;
    EXPECT_TRUE(drawing("wall-1")) << kind;
    // The overlays of one kind are gone before the next kind starts, so each round judges a single
    // kind.
    for (GSubprocess* overlay : overlays) {
      g_subprocess_force_exit(overlay);
      g_subprocess_wait(overlay, nullptr, nullptr);
      g_object_unref(overlay);
    }
  }
}

// A locked session (its screen saver reports active) pauses; unlocking resumes.
TEST_F(DesktopTest, ActiveScreenSaverPausesEveryPageUntilItEnds) {
  const auto state = folders_.root() / "screensaver";
  // The temporary stream is closed at the end of the statement, so the value is in the file before
  // the saver starts and reads it.
  std::ofstream(state) << "0";
  GError* error = nullptr;
  GSubprocess* saver = g_subprocess_new(G_SUBPROCESS_FLAGS_NONE, &error, EG_FAKE_SCREENSAVER,
                                        state.c_str(), nullptr);
  ASSERT_TRUE(saver);
  auto program = start_with_choice();
  ASSERT_TRUE(eventually(20s, [&] { return wall_labels().size() == 2; }));
  ASSERT_TRUE(probes_in({"wall-0", "wall-1"}));
  auto pauses = [&](const std::string& label) { return probe(label)["pauses"]; };
  // Time for a wrong pause to show itself: a saver that is present but inactive must not count as
  // a lock.
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(pauses("wall-0"), Json::array());

  // The fake saver sends no signal when its file changes, so the program can learn of this only by
  // calling GetActive again.
  std::ofstream(state) << "1";
  EXPECT_TRUE(eventually(8s, [&] {
    return pauses("wall-0") == Json::array({true}) && pauses("wall-1") == Json::array({true});
  })) << pauses("wall-0");
  std::ofstream(state) << "0";
  EXPECT_TRUE(eventually(8s, [&] {
    return pauses("wall-0") == Json::array({true, false}) &&
           pauses("wall-1") == Json::array({true, false});
  })) << pauses("wall-0");
  g_subprocess_force_exit(saver);
  g_subprocess_wait(saver, nullptr, nullptr);
  g_object_unref(saver);
}

TEST_F(DesktopTest, RemovingAMonitorRebuildsTheWindows) {
  auto program = start_with_choice();
  ASSERT_TRUE(eventually(20s, [&] { return wall_labels().size() == 2; }));
  // The label wall-0 is used again after the rebuild; only the X window id tells the new window
  // from the old one.
  const unsigned long old_xid = (*bus_.window("wall-0"))["xid"];
  ASSERT_EQ(run_command({"xrandr", "--output", "DUMMY1", "--off"}).status, 0);
  EXPECT_TRUE(eventually(10s, [&] {
    const auto labels = wall_labels();
    // The label list is checked first, so the window is looked up only once wall-0 is known to be
    // listed.
    return labels == std::vector<std::string>{"wall-0"} &&
           (*bus_.window("wall-0"))["xid"] != old_xid;
  })) << bus_.windows().dump();
  const unsigned long xid = (*bus_.window("wall-0"))["xid"];
  EXPECT_TRUE(eventually(5s, [&] { return x_geometry(xid) == x_monitors()[0]; }));

  // Switching the output on again must bring the second window back within the same run of the
  // program.
  ASSERT_EQ(
      run_command({"xrandr", "--output", "DUMMY1", "--mode", "1024x768", "--pos", "1280x0"}).status,
      0);
  EXPECT_TRUE(eventually(10s, [&] { return wall_labels().size() == 2; }));
}

// A page that loads again after its web process died starts from the choice
// and the pause of that moment, not from those of its window's birth; a pause
// sent while it loads reaches it too.
TEST_F(DesktopTest, ReloadedPagesShowTheChoiceAndPauseOfNow) {
  auto program = start_with_choice();
  ASSERT_TRUE(eventually(20s, [&] { return wall_labels().size() == 2; }));
  ASSERT_TRUE(probes_in({"wall-0", "wall-1"}));
  const std::vector<std::string> walls{"wall-0", "wall-1"};
  // Reads the start-up record the current document was loaded with, not later events. A page that
  // gives no answer yields a null value.
  auto record = [&](const std::string& label) {
    return bus_.eval(label, "[EG_INIT.p, EG_INIT.m, EG_INIT.paused]").value_or(Json());
  };
  // Marks the pages, kills the web processes, runs the given step and waits for fresh pages with
  // their probes. An ASSERT in here leaves only this lambda: the test is marked as failed but its
  // body goes on.
  auto crash_and_reload = [&](const std::function<void()>& meanwhile) {
    for (const auto& label : walls) ASSERT_TRUE(bus_.eval(label, "window.beforeCrash = 1"));
    // The wallpapers' shared process, and the settings page's own with it.
    const auto processes = web_processes_of(program->pid());
    ASSERT_FALSE(processes.empty());
    for (const int process : processes) kill(process, SIGKILL);
    // Runs right after the kill and before the wait, so that what it does falls into the time when
    // the pages are loading.
    meanwhile();
    ASSERT_TRUE(eventually(30s, [&] {
      for (const auto& label : walls) {
        const auto state =
            bus_.eval(label, "[typeof window.beforeCrash, " + std::string(page_probe_ready) + "]");
        if (!state || *state != Json::array({"undefined", true})) return false;
      }
      return true;
    })) << program->log();
  };

  // A new choice from the settings page, sent to the pages as an event.
  ASSERT_TRUE(settings_page_open());
  const auto pros = site_->index()["pros"];
  const std::string sid = pros[1]["sid"];
  const std::string map = pros[1]["maps"].begin().key();
  // The closing "; true" gives the script a plain result in place of the promise that invoke
  // returns.
  ASSERT_EQ(bus_.eval("settings", "egShell.invoke('apply_wallpaper', {sid: '" + sid + "', map: '" +
                                      map + "', speed: 3}); true"),
            true);
  // The choice must have reached a page as an event before the crash, so that afterwards the
  // record is what has to carry it.
  ASSERT_TRUE(eventually(10s, [&] { return probe("wall-1")["sets"].size() == 1; }));

  // Paused by the user while the pages load again.
  crash_and_reload([&] { ASSERT_TRUE(bus_.click_tray("Pause wallpaper")); });
  for (const auto& label : walls) {
    const Json now = record(label);
    EXPECT_EQ(now[0], sid) << label;
    EXPECT_EQ(now[1], map) << label;
    const Json pauses = probe(label)["pauses"];
    // The click races with the reload, so either way in will do. A record with paused true passes,
    // and so does a record with false followed by a pause event; false with an empty history
    // fails.
    EXPECT_TRUE(now[2] == true || (!pauses.empty() && pauses.back() == true)) << label;
  }
  EXPECT_FALSE(drawing("wall-0"));
  EXPECT_FALSE(drawing("wall-1"));

  // The user pause in force when the process dies.
  crash_and_reload([] {});
  // Here the pause was in force before the kill, so there is no race and the record itself must
  // say true.
  for (const auto& label : walls) EXPECT_EQ(record(label), Json::array({sid, map, true}));
  EXPECT_FALSE(drawing("wall-1"));

  // The automatic pause in force: a full-screen game.
  ASSERT_TRUE(bus_.click_tray("Resume wallpaper"));
  // Both pages must play again first, so that the next pause can come only from the game.
  ASSERT_TRUE(eventually(20s, [&] { return drawing("wall-0") && drawing("wall-1"); }));
  GError* error = nullptr;
  GSubprocess* game = g_subprocess_new(G_SUBPROCESS_FLAGS_NONE, &error, EG_PLAIN_WINDOW, "a game",
                                       "--fullscreen", nullptr);
  ASSERT_TRUE(game);
  ASSERT_TRUE(eventually(8s, [&] {
    // Only the last entry counts here, since the length of the history depends on how the earlier
    // clicks fell around the reload.
    const Json pauses = probe("wall-0")["pauses"];
    return !pauses.empty() && pauses.back() == true;
  }));
  crash_and_reload([] {});
  for (const auto& label : walls) EXPECT_EQ(record(label), Json::array({sid, map, true}));
  EXPECT_FALSE(drawing("wall-0"));
  g_subprocess_force_exit(game);
  g_subprocess_wait(game, nullptr, nullptr);
  g_object_unref(game);
  EXPECT_TRUE(eventually(16s, [&] { return drawing("wall-0") && drawing("wall-1"); }))
      << probe("wall-0").dump() << "\n"
      << bus_.eval("wall-0", "[EG_INIT, document.readyState]").value_or(Json()).dump();
}

TEST_F(DesktopTest, TrayPauseAndApplyReachEveryWallpaperPage) {
  auto program = start_with_choice();
  ASSERT_TRUE(eventually(20s, [&] { return wall_labels().size() == 2; }));
  ASSERT_TRUE(probes_in({"wall-0", "wall-1"}));

  ASSERT_TRUE(bus_.click_tray("Pause wallpaper"));
  EXPECT_TRUE(eventually(5s, [&] {
    // Exactly one entry a page: a single click must not be delivered twice.
    return probe("wall-0")["pauses"] == Json::array({true}) &&
           probe("wall-1")["pauses"] == Json::array({true});
  }));
  EXPECT_TRUE(eventually(5s, [&] { return bus_.tray_menu()[1]["label"] == "Resume wallpaper"; }));
  {
    std::ifstream saved(folders_.settings_file());
    EXPECT_EQ(Json::parse(saved, nullptr, false)["paused"], true);
  }

  // Apply from the settings page: every wallpaper page gets the new choice.
  ASSERT_TRUE(settings_page_open());
  const auto pros = site_->index()["pros"];
  const std::string sid = pros[1]["sid"];
  const std::string map = pros[1]["maps"].begin().key();
  // The outcome of the promise is stored in window.applied, 'ok' or the error, for the later
  // checks and the failure message; the script itself returns true at once.
  const auto sent =
      bus_.eval("settings", "egShell.invoke('apply_wallpaper', {sid: '" + sid + "', map: '" + map +
                                "', speed: 3}).then(() => { window.applied = 'ok'; }, "
                                "(e) => { window.applied = e; }); true");
  ASSERT_EQ(sent, true) << bus_.last_error();
  // evaluate_javascript does not wait for promises: look for the effect instead.
  const Json expected{{"map", map}, {"sid", sid}, {"speed", 3}};
  EXPECT_TRUE(eventually(10s,
                         [&] {
                           // Exact equality with a list of one entry: each page gets the choice
                           // once, with these three fields and no others.
                           return probe("wall-0")["sets"] == Json::array({expected}) &&
                                  probe("wall-1")["sets"] == Json::array({expected});
                         }))
      << probe("wall-0").dump() << " "
      << bus_.eval("settings", "window.applied || null").value_or(Json()).dump();
  EXPECT_EQ(bus_.eval("settings", "window.applied"), "ok");
  EXPECT_TRUE(eventually(5s, [&] {
    std::ifstream saved(folders_.settings_file());
    const auto s = Json::parse(saved, nullptr, false);
    // A file that is missing or half written parses to a discarded value instead of throwing. It
    // is not an object, so the check fails and is tried again.
    return s.is_object() && s["sid"] == sid && s["map"] == map && s["paused"] == false;
  }));
  EXPECT_EQ(probe("wall-0")["pauses"].back(), false) << "applying clears the user pause";
  // Leaving through the menu has to end the process by itself, with status 0 and within 15
  // seconds.
  ASSERT_TRUE(bus_.click_tray("Quit EMBERGLOW"));
  EXPECT_EQ(program->wait_exit(15s), 0);
}

}  // namespace
}  // namespace eg::test
