// The user pause, the full-screen pause and one watcher cycle.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "core_fixture.h"
#include "lib/pause.h"
#include "lib/tray.h"
#include "lib/walls.h"

namespace eg {
namespace {

using test::chosen;

// Starts each test with a built tray and one monitor, so one page, wall-0. A test sets the sight
// or the shell's fields, calls sync_pause(), toggle_pause() or watch_cycle(), and reads two
// results: the events, which are sent at once, and the menu texts, which change only after
// run_posted().
class Pause : public test::CoreTest {
 protected:
  void SetUp() override {
    state = install(chosen("1", "de_nuke"));
    ASSERT_TRUE(build_tray(shell));
    walls_on({{0, 0, 800, 600, 1.0}});
  }
  // Clearing the records last hides the windows made here, so created(), destroyed() and emitted()
  // later show only what the test caused.
  void walls_on(std::vector<Monitor> monitors) {
    shell.monitor_list = std::move(monitors);
    create_walls(shell);
    shell.clear_records();
  }
  std::string pause_text() const { return shell.item("pause")->text(); }
  std::string reason_text() const { return shell.item("pause_reason")->text(); }
  // "<label> <payload>" for each event of this name, in order.
  std::vector<std::string> sent(const std::string& name) const {
    std::vector<std::string> out;
    for (const auto& e : shell.emitted())
      if (e.event == name) out.push_back(e.label + " " + e.payload.dump());
    return out;
  }
  std::shared_ptr<AppState> state;
};

TEST_F(Pause, ToggleTellsPagesSavesAndFlipsTheText) {
  toggle_pause(shell);
  EXPECT_EQ(events("wall:pause"), std::vector<Json>{true});
  EXPECT_TRUE(saved().paused);
  EXPECT_EQ(pause_text(), "Pause wallpaper");  // the text change is posted
  shell.run_posted();
  EXPECT_EQ(pause_text(), "Resume wallpaper");

  toggle_pause(shell);
  shell.run_posted();
  EXPECT_EQ(events("wall:pause"), (std::vector<Json>{true, false}));
  EXPECT_FALSE(saved().paused);
  EXPECT_EQ(pause_text(), "Pause wallpaper");
  EXPECT_EQ(saved().sid, "1");  // the rest of the choice is saved with it
}

TEST_F(Pause, FullScreenPauseSendsTrueAndLeavesTheText) {
  state->sight.set({PauseReason::full_screen, {}, false});
  sync_pause(shell);
  shell.run_posted();
  EXPECT_EQ(events("wall:pause"), std::vector<Json>{true});
  EXPECT_EQ(pause_text(), "Pause wallpaper");
  EXPECT_EQ(reason_text(), "Paused: a full-screen application is running");
  // A user toggle under a full-screen pause sends true both ways; the user's
  // own pause needs no reason line, the item says it.
  toggle_pause(shell);
  shell.run_posted();
  EXPECT_EQ(reason_text(), "");
  toggle_pause(shell);
  shell.run_posted();
  // One true from sync_pause() and one from each toggle: a page is paused when the user or the
  // sight says so, and full screen holds through both toggles. A toggle sends the state even when
  // it is unchanged, unlike the watcher's cycles.
  EXPECT_EQ(events("wall:pause"), (std::vector<Json>{true, true, true}));
  EXPECT_EQ(pause_text(), "Pause wallpaper");
  EXPECT_EQ(reason_text(), "Paused: a full-screen application is running");
}

// The pause still flips when its file cannot be replaced; the log says why.
TEST_F(Pause, AFailedSaveIsLogged) {
  const auto file = shell.config_folder() / "config.json";
  // A folder with something in it now stands where the file belongs, and a file cannot replace
  // that, so the save must fail.
  std::filesystem::create_directories(file / "in-the-way");
  toggle_pause(shell);
  ASSERT_EQ(shell.log_lines().size(), 1u);
  EXPECT_TRUE(shell.log_lines()[0].starts_with("error settings not saved: "))
      << shell.log_lines()[0];
  EXPECT_TRUE(state->settings.get().paused);
}

TEST_F(Pause, TextUsesTheLanguageOfTheMoment) {
  // Changed after the tray was built: the text is looked up when the item changes, not kept from
  // the build.
  shell.system_language = "zh-CN";
  toggle_pause(shell);
  shell.run_posted();
  EXPECT_EQ(pause_text(), "继续播放");
}

TEST_F(Pause, ReasonLineInEachLanguage) {
  const struct {
    const char* code;
    PauseReason reason;
    const char* text;
  } rows[] = {
      {"en", PauseReason::none, ""},
      {"en", PauseReason::power_saver, "Paused: power saver is on"},
      {"en", PauseReason::covered, "Paused: monitor covered by windows"},
      {"en", PauseReason::remote, "Paused: remote desktop session"},
      {"en", PauseReason::locked, "Paused: the session is locked"},
      {"zh-cn", PauseReason::power_saver, "已暂停：省电模式已开启"},
      {"zh-cn", PauseReason::covered, "已暂停：显示器被窗口遮挡"},
      {"zh-tw", PauseReason::full_screen, "已暫停：全螢幕程式正在執行"},
      {"zh-tw", PauseReason::remote, "已暫停：遠端桌面工作階段"},
      {"en", PauseReason::display_off, "Paused: display off"},
      {"zh-cn", PauseReason::display_off, "已暂停：显示器已关闭"},
      {"zh-tw", PauseReason::display_off, "已暫停：螢幕已關閉"},
      {"fr", PauseReason::covered, "Paused: monitor covered by windows"},
  };
  for (const auto& row : rows) {
    Settings settings = chosen("1", "de_nuke");
    settings.lang = row.code;
    state->settings.set(settings);
    // A cover belongs to one monitor, so it goes into the list of covers; the other reasons hold
    // for every page and go into the first member. The "fr" row shows that a language without
    // texts of its own gets the English ones.
    state->sight.set(row.reason == PauseReason::covered ? Sight{PauseReason::none, {true}, false}
                                                        : Sight{row.reason, {}, false});
    sync_pause(shell);
    shell.run_posted();
    EXPECT_EQ(reason_text(), row.text) << row.code << int(row.reason);
  }
}

TEST_F(Pause, NoItemYetStillTellsThePages) {
  test::MemoryShell bare;
  bare.monitor_list = {{0, 0, 800, 600, 1.0}};
  bare.manage(std::make_shared<AppState>(chosen("1", "de_nuke")));
  create_walls(bare);
  sync_pause(bare);
  EXPECT_EQ(bare.emitted().size(), 1u);
  // With no menu item there is nothing to change, so no task is posted; the one event is for the
  // page of the one monitor.
  EXPECT_EQ(bare.pending_tasks(), 0u);
}

TEST_F(Pause, FailedPostIsIgnored) {
  // Makes post() fail. The event does not go through post(), so the page is still told; only the
  // menu change is lost.
  shell.post_error = "loop gone";
  EXPECT_NO_FATAL_FAILURE(toggle_pause(shell));
  EXPECT_EQ(events("wall:pause"), std::vector<Json>{true});
}

// TEST_F takes the suite's name from the class, so this gives the watcher's tests a suite of their
// own on the same fixture.
class Watcher : public Pause {};

TEST_F(Watcher, FullScreenChangesAreSentOnce) {
  shell.full_screen = true;
  watch_cycle(shell);
  watch_cycle(shell);
  EXPECT_EQ(state->sight.get().every, PauseReason::full_screen);
  EXPECT_EQ(events("wall:pause"), std::vector<Json>{true});
  shell.full_screen = false;
  watch_cycle(shell);
  watch_cycle(shell);
  EXPECT_EQ(events("wall:pause"), (std::vector<Json>{true, false}));
  shell.run_posted();
  EXPECT_EQ(pause_text(), "Pause wallpaper");
  EXPECT_EQ(reason_text(), "");
}

// The combined rule on two monitors, one step after another: the reasons that
// hold for every page, each monitor's cover, and the power state. Each step
// lists exactly what is sent, to which page, and the reason line after it.
TEST_F(Watcher, CombinedRuleSendsEachChangeOnceToTheRightPage) {
  walls_on({{0, 0, 800, 600, 1.0}, {800, 0, 800, 600, 1.0}});
  struct Step {
    const char* what;
    bool full_screen, locked, remote;
    // In the steps the first flag is running on battery, the second the power saver, the third the
    // display being off. An empty {} is mains power with the display on.
    PowerState power;
    std::vector<bool> covered;
    std::vector<std::string> pause, fps;  // "<label> <payload>"
    const char* reason;
  };
  // The steps keep c_str() pointers into this string, so it has to outlive them.
  const std::string reason_covered = "Paused: monitor covered by windows";
  // The order matters: each step starts from what the one before left. Full screen over a covered
  // monitor 1 sends only to wall-0, as wall-1 is paused already. The saver on battery sends no
  // rate, as 15 was sent a step earlier. The lock sends nothing and only replaces the reason line.
  // An empty list of covers counts as no cover, so the pages play.
  const Step steps[] = {
      {"all clear", false, false, false, {}, {false, false}, {}, {}, ""},
      {"monitor 0 covered",
       false,
       false,
       false,
       {},
       {true, false},
       {"wall-0 true"},
       {},
       reason_covered.c_str()},
      {"still covered", false, false, false, {}, {true, false}, {}, {}, reason_covered.c_str()},
      {"both covered",
       false,
       false,
       false,
       {},
       {true, true},
       {"wall-1 true"},
       {},
       reason_covered.c_str()},
      {"monitor 0 free again",
       false,
       false,
       false,
       {},
       {false, true},
       {"wall-0 false"},
       {},
       reason_covered.c_str()},
      {"full screen over a covered one",
       true,
       false,
       false,
       {},
       {false, true},
       {"wall-0 true"},
       {},
       "Paused: a full-screen application is running"},
      {"full screen ends",
       false,
       false,
       false,
       {},
       {false, false},
       {"wall-0 false", "wall-1 false"},
       {},
       ""},
      {"display off",
       false,
       false,
       false,
       {false, false, true},
       {false, false},
       {"wall-0 true", "wall-1 true"},
       {},
       "Paused: display off"},
      {"display on again",
       false,
       false,
       false,
       {},
       {false, false},
       {"wall-0 false", "wall-1 false"},
       {},
       ""},
      {"on battery",
       false,
       false,
       false,
       {true, false},
       {false, false},
       {},
       {"wall-0 15", "wall-1 15"},
       ""},
      {"power saver on battery",
       false,
       false,
       false,
       {true, true},
       {false, false},
       {"wall-0 true", "wall-1 true"},
       {},
       "Paused: power saver is on"},
      {"locked beats the saver",
       false,
       true,
       false,
       {true, true},
       {},
       {},
       {},
       "Paused: the session is locked"},
      {"remote session",
       false,
       false,
       true,
       {true, false},
       {},
       {},
       {},
       "Paused: remote desktop session"},
      {"back on mains at the console",
       false,
       false,
       false,
       {},
       {false, false},
       {"wall-0 false", "wall-1 false"},
       {"wall-0 30", "wall-1 30"},
       ""},
      {"a shell that cannot tell", false, false, false, {}, {}, {}, {}, ""},
  };
  for (const Step& step : steps) {
    shell.clear_records();
    shell.full_screen = step.full_screen;
    shell.locked = step.locked;
    shell.remote = step.remote;
    shell.power = step.power;
    shell.covered = step.covered;
    watch_cycle(shell, CycleKind::sight_only);
    shell.run_posted();
    EXPECT_EQ(sent("wall:pause"), step.pause) << step.what;
    EXPECT_EQ(sent("wall:fps"), step.fps) << step.what;
    EXPECT_EQ(reason_text(), step.reason) << step.what;
    // Pausing and slowing down go through events alone; no step may make or destroy a window.
    EXPECT_EQ(shell.created().size() + shell.destroyed().size(), 0u) << step.what;
  }
}

// A pause of every page by a full-screen application names the application
// when the shell can, so that a report of a wallpaper that never plays shows why.
TEST_F(Watcher, AFullScreenPauseIsLoggedWithTheApplicationToBlame) {
  // The empty name is a shell that cannot tell the application; the line then ends after the
  // reason, with no space behind it.
  for (const std::string app : {"cs2.exe", ""}) {
    const auto before = shell.log_lines().size();
    shell.full_screen = true;
    shell.full_screen_app = app;
    watch_cycle(shell, CycleKind::sight_only);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    watch_cycle(shell, CycleKind::sight_only);
    // Back to play for over a second, so that the resume is logged and the next name starts from a
    // playing state.
    shell.full_screen = false;
    watch_cycle(shell, CycleKind::sight_only);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    watch_cycle(shell, CycleKind::sight_only);
    const auto lines = shell.log_lines();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + before, lines.end()),
              (std::vector<std::string>{
                  app.empty() ? "pause full-screen" : "pause full-screen " + app, "resume "}));
  }
}

TEST_F(Watcher, LeavingFullScreenUnderUserPauseStaysPaused) {
  toggle_pause(shell);
  shell.full_screen = true;
  watch_cycle(shell);
  shell.full_screen = false;
  watch_cycle(shell);
  // The user's pause holds the whole time, so the combined state does not change and the cycles
  // add nothing to the toggle's one true.
  EXPECT_EQ(events("wall:pause"), (std::vector<Json>{true}));
}

// Wakes that come while the watcher is busy make one look, not one each.
TEST(WakeSignal, WakesBeforeTheWaitAndTogetherMakeOne) {
  WakeSignal wake;
  EXPECT_FALSE(wake.wait_for(std::chrono::milliseconds(0)));
  // join() puts both wakes before the wait, so the signal has to remember a wake that nobody waits
  // for yet.
  std::thread([&wake] {
    wake.notify();
    wake.notify();
  }).join();
  // Returns at once when the wake was kept; a lost one would block the test for the hour. It uses
  // up both wakes, so the next wait finds none.
  EXPECT_TRUE(wake.wait_for(std::chrono::hours(1)));
  EXPECT_FALSE(wake.wait_for(std::chrono::milliseconds(0)));
}

// Only the check of the windows' place is posted, and it finds them in place.
TEST_F(Watcher, SameLayoutRebuildsNothing) {
  walls_on({{0, 0, 800, 600, 1.0}, {800, 0, 800, 600, 1.0}});
  watch_cycle(shell);
  EXPECT_EQ(shell.pending_tasks(), 1u);
  shell.run_posted();
  EXPECT_TRUE(shell.created().empty());
  EXPECT_TRUE(shell.destroyed().empty());
}

// A wallpaper window the desktop took is noticed by the next cycle.
TEST_F(Watcher, CycleNoticesAWallpaperTheDesktopTook) {
  walls_on({{0, 0, 800, 600, 1.0}, {800, 0, 800, 600, 1.0}});
  (void)shell.destroy_window("wall-1");
  // The cycle runs off the UI thread, so it can only post the rebuild; run_posted() does the work
  // on this thread. The log names wall-1 alone as the cause, while both windows must stand
  // afterwards.
  std::thread([this] { watch_cycle(shell); }).join();
  shell.run_posted();
  EXPECT_TRUE(shell.window("wall-0"));
  EXPECT_TRUE(shell.window("wall-1"));
  EXPECT_EQ(shell.log_lines(), std::vector<std::string>{"rebuild wall-1 was destroyed"});
}

TEST_F(Watcher, ChangedLayoutPostsARebuild) {
  struct Row {
    const char* what;
    std::vector<Monitor> now;
  };
  // Each row differs from this layout in order, count, place or size. A new order alone counts as
  // a change too, since the labels wall-0 and wall-1 follow the list.
  const std::vector<Monitor> before = {{0, 0, 800, 600, 1.0}, {800, 0, 1024, 768, 1.0}};
  for (const Row& row : std::vector<Row>{
           {"other order", {{800, 0, 1024, 768, 1.0}, {0, 0, 800, 600, 1.0}}},
           {"one unplugged", {{0, 0, 800, 600, 1.0}}},
           {"one added",
            {{0, 0, 800, 600, 1.0}, {800, 0, 1024, 768, 1.0}, {-800, 0, 800, 600, 1.0}}},
           {"moved", {{0, 0, 800, 600, 1.0}, {800, 10, 1024, 768, 1.0}}},
           {"resized", {{0, 0, 800, 600, 1.0}, {800, 0, 1280, 768, 1.0}}},
           {"none listed", {}},
       }) {
    walls_on(before);
    shell.monitor_list = row.now;
    watch_cycle(shell);
    ASSERT_EQ(shell.pending_tasks(), 1u) << row.what;
    shell.run_posted();  // the rebuild stores the layout it worked from
    // Storing the layout is what stops the rebuilds: the next watch_cycle() compares against it
    // and must find nothing to make.
    EXPECT_EQ(state->monitors.get(), monitor_rects(shell)) << row.what;
    shell.clear_records();
    watch_cycle(shell);
    shell.run_posted();
    EXPECT_TRUE(shell.created().empty()) << row.what;
  }
}

TEST_F(Watcher, OnlyScaleChangedIsTheSameLayout) {
  walls_on({{0, 0, 1920, 1080, 1.0}});
  // The compared rectangles hold place and size but no scale, so going from 1.0 to 2.0 at the same
  // 1920 x 1080 is no change.
  shell.monitor_list = {{0, 0, 1920, 1080, 2.0}};
  watch_cycle(shell);
  shell.run_posted();
  EXPECT_TRUE(shell.created().empty());
}

TEST_F(Watcher, BeforeTheFirstChoiceNothingIsRebuilt) {
  walls_on({});
  // With no wallpaper chosen, even a new monitor posts nothing. The open settings window shows
  // that some window being there is not enough to start a rebuild.
  state->settings.set(Settings{});
  shell.monitor_list = {{0, 0, 800, 600, 1.0}};
  WindowOptions settings_window;
  settings_window.label = "settings";
  ASSERT_TRUE(shell.create_window(settings_window));
  watch_cycle(shell);
  EXPECT_EQ(shell.pending_tasks(), 0u);
}

TEST_F(Watcher, MonitorsBackAfterNoneGetTheirWallpaper) {
  walls_on({{0, 0, 800, 600, 1.0}});
  walls_on({});  // every monitor gone: no wallpaper window is left
  ASSERT_FALSE(has_wall_windows(shell));
  watch_cycle(shell);
  EXPECT_EQ(shell.pending_tasks(), 0u);

  // The list now differs from the stored empty layout and a choice exists, so a rebuild is posted
  // although no wallpaper window is left to replace.
  shell.monitor_list = {{0, 0, 1024, 768, 1.0}};
  watch_cycle(shell);
  ASSERT_EQ(shell.pending_tasks(), 1u);
  shell.run_posted();
  EXPECT_TRUE(shell.window("wall-0"));
}

TEST_F(Watcher, PendingRebuildIsPostedAgainNextCycle) {
  walls_on({{0, 0, 800, 600, 1.0}});
  shell.monitor_list = {{0, 0, 1024, 768, 1.0}};
  watch_cycle(shell);
  watch_cycle(shell);
  // The rebuild is what stores the new layout, and it has not run yet. The second cycle therefore
  // still sees a difference and posts again, which also makes up for a task that got lost.
  EXPECT_EQ(shell.pending_tasks(), 2u);
}

// The watcher is its own thread: all its window and menu work must reach the UI
// thread through `post` (the in-memory shell fails the test otherwise).
TEST_F(Watcher, CycleOnItsOwnThreadLeavesWindowWorkToTheUiThread) {
  walls_on({{0, 0, 800, 600, 1.0}});
  shell.monitor_list = {{0, 0, 1024, 768, 1.0}, {1024, 0, 800, 600, 1.0}};
  shell.full_screen = true;
  std::thread([this] { watch_cycle(shell); }).join();
  // Sent from the watcher's thread itself, before any posted task has run. There is one event
  // because wall-1 does not exist yet.
  EXPECT_EQ(events("wall:pause"), std::vector<Json>{true});  // the page of monitor 0
  EXPECT_FALSE(shell.window("wall-1"));
  shell.run_posted();
  EXPECT_TRUE(shell.window("wall-1"));
  // Full screen does not change this item; below, the user's own pause does, and it survives a
  // cycle in which full screen ends.
  EXPECT_EQ(pause_text(), "Pause wallpaper");

  shell.full_screen = false;
  toggle_pause(shell);
  std::thread([this] { watch_cycle(shell); }).join();
  shell.run_posted();
  EXPECT_EQ(pause_text(), "Resume wallpaper");
}

TEST_F(Watcher, FailedPostIsIgnored) {
  walls_on({{0, 0, 800, 600, 1.0}});
  shell.monitor_list = {{0, 0, 1024, 768, 1.0}};
  shell.post_error = "loop gone";
  EXPECT_NO_FATAL_FAILURE(watch_cycle(shell));
  EXPECT_EQ(shell.pending_tasks(), 0u);
}

}  // namespace
}  // namespace eg
