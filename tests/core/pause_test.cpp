// The user pause, the full-screen pause and one watcher cycle.
#include <gtest/gtest.h>

#include <thread>

#include "core_fixture.h"
#include "lib/pause.h"
#include "lib/tray.h"
#include "lib/walls.h"

namespace eg {
namespace {

using test::chosen;

class Pause : public test::CoreTest {
 protected:
  void SetUp() override {
    state = install(chosen("1", "de_nuke"));
    ASSERT_TRUE(build_tray(shell));
  }
  std::string pause_text() const { return shell.item("pause")->text(); }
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
  state->auto_paused.set(true);
  sync_pause(shell);
  shell.run_posted();
  EXPECT_EQ(events("wall:pause"), std::vector<Json>{true});
  EXPECT_EQ(pause_text(), "Pause wallpaper");
  // A user toggle under a full-screen pause sends true both ways.
  toggle_pause(shell);
  toggle_pause(shell);
  shell.run_posted();
  EXPECT_EQ(events("wall:pause"), (std::vector<Json>{true, true, true}));
  EXPECT_EQ(pause_text(), "Pause wallpaper");
}

TEST_F(Pause, TextUsesTheLanguageOfTheMoment) {
  shell.system_language = "zh-CN";
  toggle_pause(shell);
  shell.run_posted();
  EXPECT_EQ(pause_text(), "继续播放");
}

TEST_F(Pause, NoItemYetStillTellsThePages) {
  test::MemoryShell bare;
  bare.manage(std::make_shared<AppState>(Settings{}));
  sync_pause(bare);
  EXPECT_EQ(bare.emitted().size(), 1u);
  EXPECT_EQ(bare.pending_tasks(), 0u);
}

TEST_F(Pause, FailedPostIsIgnored) {
  shell.post_error = "loop gone";
  EXPECT_NO_FATAL_FAILURE(toggle_pause(shell));
  EXPECT_EQ(events("wall:pause"), std::vector<Json>{true});
}

class Watcher : public Pause {
 protected:
  void walls_on(std::vector<Monitor> monitors) {
    shell.monitor_list = std::move(monitors);
    create_walls(shell);
    shell.clear_records();
  }
};

TEST_F(Watcher, FullScreenChangesAreSentOnce) {
  shell.full_screen = true;
  watch_cycle(shell);
  watch_cycle(shell);
  EXPECT_TRUE(state->auto_paused.get());
  EXPECT_EQ(events("wall:pause"), std::vector<Json>{true});
  shell.full_screen = false;
  watch_cycle(shell);
  watch_cycle(shell);
  EXPECT_EQ(events("wall:pause"), (std::vector<Json>{true, false}));
  shell.run_posted();
  EXPECT_EQ(pause_text(), "Pause wallpaper");
}

// Any one reason to be unseen pauses; the pause lifts only when none is left,
// and each change is sent once.
TEST_F(Watcher, AnyReasonNobodyCanSeeTheWallpaperPauses) {
  struct Row {
    bool full_screen, locked, covered;
  };
  const Row rows[] = {{false, false, false}, {true, false, false}, {false, true, false},
                      {false, false, true},  {true, true, true},   {false, true, true},
                      {false, false, false}, {false, false, true}, {false, false, false}};
  std::vector<Json> expected;
  bool paused = false;
  for (const Row& row : rows) {
    shell.full_screen = row.full_screen;
    shell.locked = row.locked;
    shell.covered = row.covered;
    watch_cycle(shell);
    const bool unseen = row.full_screen || row.locked || row.covered;
    EXPECT_EQ(wallpaper_unseen(shell), unseen);
    EXPECT_EQ(state->auto_paused.get(), unseen);
    if (unseen != paused) expected.push_back(unseen);
    paused = unseen;
    EXPECT_EQ(events("wall:pause"), expected) << row.full_screen << row.locked << row.covered;
  }
}

TEST_F(Watcher, LeavingFullScreenUnderUserPauseStaysPaused) {
  toggle_pause(shell);
  shell.full_screen = true;
  watch_cycle(shell);
  shell.full_screen = false;
  watch_cycle(shell);
  EXPECT_EQ(events("wall:pause"), (std::vector<Json>{true, true, true}));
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
    EXPECT_EQ(state->monitors.get(), monitor_rects(shell)) << row.what;
    shell.clear_records();
    watch_cycle(shell);
    shell.run_posted();
    EXPECT_TRUE(shell.created().empty()) << row.what;
  }
}

TEST_F(Watcher, OnlyScaleChangedIsTheSameLayout) {
  walls_on({{0, 0, 1920, 1080, 1.0}});
  shell.monitor_list = {{0, 0, 1920, 1080, 2.0}};
  watch_cycle(shell);
  shell.run_posted();
  EXPECT_TRUE(shell.created().empty());
}

TEST_F(Watcher, BeforeTheFirstChoiceNothingIsRebuilt) {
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
  EXPECT_EQ(shell.pending_tasks(), 2u);
}

// The watcher is its own thread: all its window and menu work must reach the UI
// thread through `post` (the in-memory shell fails the test otherwise).
TEST_F(Watcher, CycleOnItsOwnThreadLeavesWindowWorkToTheUiThread) {
  walls_on({{0, 0, 800, 600, 1.0}});
  shell.monitor_list = {{0, 0, 1024, 768, 1.0}, {1024, 0, 800, 600, 1.0}};
  shell.full_screen = true;
  std::thread([this] { watch_cycle(shell); }).join();
  EXPECT_EQ(events("wall:pause"), std::vector<Json>{true});
  EXPECT_FALSE(shell.window("wall-1"));
  shell.run_posted();
  EXPECT_TRUE(shell.window("wall-1"));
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
