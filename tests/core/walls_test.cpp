// Building the wallpaper windows over the monitors.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "core_fixture.h"
#include "lib/walls.h"

namespace eg {
namespace {

using test::chosen;

// Checks how create_walls covers the monitors with wallpaper windows and how check_walls repairs
// them later. create_walls removes the old walls, keeps the monitor layout in AppState, and makes
// a hidden window per monitor in logical units; each is then attached to the desktop in physical
// pixels, or shown as an ordinary window when that fails. check_walls can be given a point in
// time, which lets the tests step through its waits without sleeping. SetUp registers the state
// with a chosen pro, and each test lists its monitors before building.
class Walls : public test::CoreTest {
 protected:
  void SetUp() override { state = install(chosen("76561198000000001", "de_mirage")); }
  std::shared_ptr<AppState> state;
};

TEST_F(Walls, TwoMonitorsWithScaleGiveLogicalRectangles) {
  shell.monitor_list = {{0, 0, 1920, 1080, 1.0}, {1920, -200, 2560, 1440, 1.5}};
  create_walls(shell);
  const auto created = shell.created();
  ASSERT_EQ(created.size(), 2u);

  EXPECT_EQ(created[0].label, "wall-0");
  ASSERT_TRUE(created[0].position);
  EXPECT_DOUBLE_EQ(created[0].position->x, 0);
  EXPECT_DOUBLE_EQ(created[0].position->y, 0);
  EXPECT_DOUBLE_EQ(created[0].inner_size.width, 1920);
  EXPECT_DOUBLE_EQ(created[0].inner_size.height, 1080);

  EXPECT_EQ(created[1].label, "wall-1");
  ASSERT_TRUE(created[1].position);
  // Position and size are both divided by the monitor's own scale: 1920 / 1.5 = 1280, 2560 / 1.5 =
  // 1706.667 and 1440 / 1.5 = 960. The negative y of a monitor placed higher keeps its sign.
  EXPECT_DOUBLE_EQ(created[1].position->x, 1280);
  EXPECT_DOUBLE_EQ(created[1].position->y, -200 / 1.5);
  EXPECT_NEAR(created[1].position->y, -133.333, 0.001);
  EXPECT_NEAR(created[1].inner_size.width, 1706.667, 0.001);
  EXPECT_DOUBLE_EQ(created[1].inner_size.height, 960);

  // The attachment gets physical pixels.
  const auto attached = shell.attachments();
  ASSERT_EQ(attached.size(), 2u);
  EXPECT_EQ(attached[1].label, "wall-1");
  EXPECT_EQ(attached[1].x, 1920);
  EXPECT_EQ(attached[1].y, -200);
  EXPECT_EQ(attached[1].width, 2560u);
  EXPECT_EQ(attached[1].height, 1440u);
  // The layout in the state stays in physical pixels, like the attachment and unlike the window
  // options.
  EXPECT_EQ(state->monitors.get(),
            (std::vector<Rect>{{0, 0, 1920, 1080}, {1920, -200, 2560, 1440}}));
}

TEST_F(Walls, WindowOptions) {
  shell.monitor_list = {{0, 0, 1920, 1080, 1.0}};
  create_walls(shell);
  ASSERT_EQ(shell.created().size(), 1u);
  const WindowOptions w = shell.created()[0];
  EXPECT_EQ(w.page, "en/wall.html");
  EXPECT_EQ(w.title, "EMBERGLOW wallpaper");
  EXPECT_EQ(w.decorations, Decorations::none);
  EXPECT_EQ(w.shadow, Shadow::off);
  EXPECT_EQ(w.resizable, Resizable::no);
  EXPECT_EQ(w.taskbar, Taskbar::skipped);
  // The window starts hidden and takes no focus. Attaching it, or showing it when attaching fails,
  // comes afterwards.
  EXPECT_EQ(w.visibility, Visibility::hidden);
  EXPECT_EQ(w.focus, Focus::leave);
  EXPECT_EQ(w.init_script(),
            "window.EG_INIT = "
            R"({"m":"de_mirage","p":"76561198000000001","paused":false,"s":2,"ui":false};)");
}

TEST_F(Walls, PageFollowsTheLanguage) {
  shell.monitor_list = {{0, 0, 800, 600, 1.0}};
  shell.system_language = "zh-HK";
  create_walls(shell);
  // Hong Kong's locale leads to the Traditional Chinese page.
  EXPECT_EQ(shell.created().at(0).page, "zh-tw/wall.html");

  Settings french = chosen("1", "de_nuke");
  french.lang = "fr";
  state->settings.set(french);
  create_walls(shell);
  // The records still hold the first build, so the window of the second build is at index 1.
  EXPECT_EQ(shell.created().at(1).page, "en/wall.html");
}

TEST_F(Walls, EachPageStartsWithItsOwnPauseAndTheFrameRate) {
  shell.monitor_list = {{0, 0, 800, 600, 1.0}, {800, 0, 800, 600, 1.0}};
  const auto has = [&](const std::string& label, const std::string& part) {
    // init_script() is called anew each time, so the same window can give a different answer once
    // the state has changed.
    return shell.window(label)->options.init_script().find(part) != std::string::npos;
  };
  const auto paused_in = [&](const std::string& label) { return has(label, R"("paused":true)"); };
  // A reason that applies everywhere pauses both walls, even though the list for single monitors
  // is empty.
  state->sight.set({PauseReason::full_screen, {}, false});
  create_walls(shell);
  EXPECT_TRUE(paused_in("wall-0"));
  EXPECT_TRUE(paused_in("wall-1"));
  EXPECT_FALSE(has("wall-0", "fps"));

  // Read when the page loads, not when the window was built.
  state->sight.set({PauseReason::none, {false, true}, true});
  // No rebuild took place in between. wall-1 pauses through its own entry in the list, while
  // wall-0, whose entry is false, plays on with "fps":15.
  EXPECT_FALSE(paused_in("wall-0"));
  EXPECT_TRUE(paused_in("wall-1"));
  EXPECT_TRUE(has("wall-0", R"("fps":15)"));

  // Clears what the watcher would report, so the pause that follows can come only from the user's
  // setting.
  state->sight.set({});
  Settings user_paused = chosen("1", "de_nuke");
  user_paused.paused = true;
  state->settings.set(user_paused);
  create_walls(shell);
  EXPECT_TRUE(paused_in("wall-0"));
  EXPECT_TRUE(paused_in("wall-1"));

  state->settings.set(chosen("1", "de_nuke"));
  create_walls(shell);
  EXPECT_FALSE(paused_in("wall-0"));
}

TEST_F(Walls, RebuildReplacesEveryWallAndLeavesTheSettingsWindow) {
  shell.monitor_list = {{0, 0, 800, 600, 1.0}, {800, 0, 800, 600, 1.0}};
  WindowOptions settings_window;
  settings_window.label = "settings";
  ASSERT_TRUE(shell.create_window(settings_window));
  create_walls(shell);
  // A rebuilt wall has the same label as the old one; only the handle tells them apart.
  const auto first_handle = shell.window("wall-0")->handle;
  shell.clear_records();

  // One monitor fewer: wall-1 has to go although no new window takes its place.
  shell.monitor_list = {{0, 0, 800, 600, 1.0}};
  create_walls(shell);
  // Every old wall is gone before the first new one is built.
  const auto journal = shell.journal();
  // Guards the begin() + 3 below against a shorter journal.
  ASSERT_GE(journal.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(journal.begin(), journal.begin() + 3),
            (std::vector<std::string>{"destroy_window wall-0", "destroy_window wall-1",
                                      "create_window wall-0"}));
  EXPECT_EQ(shell.window_labels(), (std::vector<std::string>{"settings", "wall-0"}));
  EXPECT_NE(shell.window("wall-0")->handle, first_handle);
  EXPECT_EQ(shell.window("settings")->options.label, "settings");
  EXPECT_EQ(state->monitors.get(), (std::vector<Rect>{{0, 0, 800, 600}}));
}

TEST_F(Walls, FailedWindowLeavesItsMonitorOutButInTheLayout) {
  shell.monitor_list = {{0, 0, 800, 600, 1.0}, {800, 0, 800, 600, 1.0}, {1600, 0, 800, 600, 1.0}};
  shell.failing_windows = {"wall-1"};
  create_walls(shell);
  // Labels follow the monitor's index, not the number of windows made: after wall-1 fails, the
  // third monitor still gets wall-2.
  EXPECT_EQ(shell.window_labels(), (std::vector<std::string>{"wall-0", "wall-2"}));
  EXPECT_EQ(shell.attachments().size(), 2u);
  // The failed monitor stays in the layout. Dropping it would shift the later entries, and index 2
  // would no longer belong to wall-2.
  EXPECT_EQ(state->monitors.get().size(), 3u);
}

TEST_F(Walls, NoMonitorsLeaveNoWallsAndAnEmptyLayout) {
  shell.monitor_list = {{0, 0, 800, 600, 1.0}};
  create_walls(shell);
  // A failed monitor query counts as having none: the wall from the first build is removed and not
  // kept on an outdated layout.
  shell.monitors_error = "no display";
  create_walls(shell);
  EXPECT_TRUE(shell.window_labels().empty());
  EXPECT_TRUE(state->monitors.get().empty());
  EXPECT_TRUE(monitor_rects(shell).empty());
}

TEST_F(Walls, AttachFailureShowsTheWindowOverTheDesktop) {
  shell.monitor_list = {{0, 0, 800, 600, 1.0}, {800, 0, 1600, 1200, 2.0}};
  shell.attach_error = "no desktop layer";
  create_walls(shell);
  for (const char* label : {"wall-0", "wall-1"}) {
    const auto w = shell.window(label);
    ASSERT_TRUE(w) << label;
    EXPECT_TRUE(w->visible) << label;
  }
  // The fallback keeps the logical rectangle from creation: at scale 2.0, x 800 becomes 400 and
  // width 1600 becomes 800.
  EXPECT_DOUBLE_EQ(shell.window("wall-1")->options.position->x, 400);
  EXPECT_DOUBLE_EQ(shell.window("wall-1")->options.inner_size.width, 800);
}

TEST_F(Walls, MissingHandleShowsTheWindowWithoutAttaching) {
  shell.monitor_list = {{0, 0, 800, 600, 1.0}};
  shell.failing_handles = {"wall-0"};
  create_walls(shell);
  // Without a handle there is nothing to attach, so no attachment is attempted and the window is
  // shown directly.
  EXPECT_TRUE(shell.attachments().empty());
  EXPECT_TRUE(shell.window("wall-0")->visible);
}

TEST_F(Walls, AttachedWindowIsNotShownByTheShell) {
  shell.monitor_list = {{0, 0, 800, 600, 1.0}};
  create_walls(shell);
  // The journal was not cleared, so this covers the whole build. The explicit show is kept for
  // windows that could not be attached.
  for (const auto& entry : shell.journal()) EXPECT_NE(entry, "show_window wall-0");
}

TEST_F(Walls, UnusableScaleCountsAsOne) {
  // Dividing by 0.0 has no usable result, and -2.0 would turn x 900 into -450. Both are treated as
  // 1.0, which leaves the physical numbers unchanged.
  shell.monitor_list = {{100, 50, 800, 600, 0.0}, {900, 0, 800, 600, -2.0}};
  create_walls(shell);
  EXPECT_DOUBLE_EQ(shell.window("wall-0")->options.position->x, 100);
  EXPECT_DOUBLE_EQ(shell.window("wall-0")->options.inner_size.width, 800);
  EXPECT_DOUBLE_EQ(shell.window("wall-1")->options.position->x, 900);
}

// Each wallpaper window carries the index of the monitor it was made for.
// Asking the desktop for its wallpaper layer can stall: once per rebuild,
// however many monitors; none when there is nothing to attach.
TEST_F(Walls, TheDesktopIsPreparedOncePerRebuild) {
  shell.monitor_list = {{0, 0, 800, 600, 1.0}, {800, 0, 800, 600, 1.0}, {1600, 0, 800, 600, 1.0}};
  create_walls(shell);
  EXPECT_EQ(shell.attachments().size(), 3u);
  EXPECT_EQ(shell.desktop_preparations(), 1);
  shell.clear_records();
  shell.monitor_list = {};
  create_walls(shell);
  EXPECT_EQ(shell.desktop_preparations(), 0);
}

TEST_F(Walls, EachWindowNamesItsMonitor) {
  shell.monitor_list = {{0, 0, 3840, 2160, 1.5}, {3840, 0, 3840, 2160, 2.0}};
  create_walls(shell);
  // The index counts from zero and agrees with the number in the label, whatever the monitor's
  // scale.
  EXPECT_EQ(shell.window("wall-0")->options.monitor, std::optional<std::size_t>(0));
  EXPECT_EQ(shell.window("wall-1")->options.monitor, std::optional<std::size_t>(1));
}

class WallCheck : public Walls {
 protected:
  // Starts from a finished, attached wallpaper on two monitors with empty records, so created()
  // and attachments() show only what a check did. One test calls this again to reset between its
  // rows.
  void SetUp() override {
    Walls::SetUp();
    shell.monitor_list = {{0, 0, 800, 600, 1.0}, {800, 0, 1024, 768, 1.0}};
    create_walls(shell);
    shell.clear_records();
  }
  bool visible(const char* label) const {
    const auto w = shell.window(label);
    // A missing window counts as not visible.
    return w && w->visible;
  }
  // A fixed starting point. Tests add seconds or minutes to it and pass the sum to check_walls, so
  // no real time has to go by.
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
};

TEST_F(WallCheck, WallpaperInPlaceIsLeftAlone) {
  check_walls(shell);
  EXPECT_TRUE(shell.created().empty());
  EXPECT_TRUE(shell.destroyed().empty());
  // A check that finds all in order also logs nothing.
  EXPECT_TRUE(shell.log_lines().empty());
}

// Destroyed with the desktop window it hung in, or left behind by a desktop
// that made its windows anew: either way the whole set is rebuilt and attached.
TEST_F(WallCheck, AWallpaperGoneOrOutOfPlaceRebuildsThemAll) {
  struct Row {
    const char* what;
    std::function<void(test::MemoryShell&)> trouble;
    const char* logged;
  };
  const Row rows[] = {
      {"destroyed", [](auto& s) { (void)s.destroy_window("wall-1"); },
       "rebuild wall-1 was destroyed"},
      {"out of place", [](auto& s) { s.out_of_place = {"wall-0"}; },
       "rebuild wall-0 left the desktop"},
  };
  // Carried across the rows and moved on by two minutes each time. That is more than the calm
  // minute after which a rebuild is immediate again, so the second row is not held back by the
  // first.
  auto at = now;
  for (const Row& row : rows) {
    SetUp();
    at += std::chrono::minutes(2);  // rebuilds far apart
    row.trouble(shell);
    check_walls(shell, at);
    // The mark stays set until it is removed by hand. Without this, the second check below would
    // find wall-0 out of place again.
    shell.out_of_place.clear();
    // Only one wall had trouble, but both are made again.
    EXPECT_EQ(shell.created().size(), 2u) << row.what;
    EXPECT_EQ(shell.attachments().size(), 2u) << row.what;
    EXPECT_EQ(shell.log_lines().back(), row.logged) << row.what;
    shell.clear_records();
    check_walls(shell, at);
    EXPECT_TRUE(shell.created().empty()) << row.what << ": rebuilt once";
  }
}

// A desktop that keeps taking the windows (or a place the check misjudges)
// must not reload the pages every cycle: rebuilds in a row wait longer.
TEST_F(WallCheck, RebuildsInARowWaitLongerEachTime) {
  using std::chrono::seconds;
  // Sets the same trouble before each check and clears the records, so a non-empty created() means
  // that this very check rebuilt.
  auto rebuilt_at = [&](std::chrono::steady_clock::time_point at) {
    shell.out_of_place = {"wall-0"};
    shell.clear_records();
    check_walls(shell, at);
    return !shell.created().empty();
  };
  EXPECT_TRUE(rebuilt_at(now)) << "the first at once";
  // After one rebuild the wait is 2 seconds: 1 is too early, 2 is enough. After the second it is
  // 4, counted from that rebuild: at 5 only 3 have passed, at 6 all 4.
  EXPECT_FALSE(rebuilt_at(now + seconds(1)));
  EXPECT_TRUE(rebuilt_at(now + seconds(2)));
  EXPECT_FALSE(rebuilt_at(now + seconds(5)));
  EXPECT_TRUE(rebuilt_at(now + seconds(6)));
  EXPECT_TRUE(rebuilt_at(now + seconds(6 + 60))) << "after a calm minute, at once again";
  EXPECT_EQ(rebuild_wait(0), seconds(0));
  EXPECT_EQ(rebuild_wait(1), seconds(2));
  EXPECT_EQ(rebuild_wait(5), seconds(32));
  // The wait doubles from 2 up to 32 at the fifth rebuild. The sixth would give 64 and is held at
  // 60, as are all later ones.
  EXPECT_EQ(rebuild_wait(6), seconds(60));
  EXPECT_EQ(rebuild_wait(100), seconds(60));
}

// The desktop is being made anew (Explorer restarting): the rebuilt windows
// wait hidden instead of covering the desktop, and attach once it is back.
TEST_F(WallCheck, RebuiltWallpaperWaitsHiddenForTheDesktopThenAttaches) {
  (void)shell.destroy_window("wall-0");
  shell.desktop = false;
  // The check finds wall-0 gone and rebuilds both, but with no desktop it neither attaches nor
  // shows them.
  check_walls(shell, now);
  EXPECT_EQ(shell.created().size(), 2u);
  EXPECT_TRUE(shell.attachments().empty());
  // The preparation can stall, so it is not even tried while the desktop is away.
  EXPECT_EQ(shell.desktop_preparations(), 0);
  EXPECT_FALSE(visible("wall-0"));
  EXPECT_FALSE(visible("wall-1"));

  check_walls(shell, now + std::chrono::seconds(10));
  EXPECT_FALSE(visible("wall-0")) << "still waiting";
  shell.desktop = true;
  // The waiting windows are attached in this check, with one preparation for both.
  check_walls(shell, now + std::chrono::seconds(12));
  EXPECT_EQ(shell.attachments().size(), 2u);
  EXPECT_EQ(shell.desktop_preparations(), 1);
  EXPECT_EQ(shell.created().size(), 2u) << "attached as they are, not rebuilt";
  EXPECT_EQ(shell.log_lines().back(), "reattach the desktop is back");
  check_walls(shell, now + std::chrono::seconds(14));
  // The total is still two: once attached, the windows are no longer waiting and a further check
  // leaves them alone.
  EXPECT_EQ(shell.attachments().size(), 2u);
}

TEST_F(WallCheck, ADesktopThatStaysAwayGetsTheWallpaperOverIt) {
  (void)shell.destroy_window("wall-1");
  shell.desktop = false;
  check_walls(shell, now);
  // The limit runs from the check that rebuilt the windows. One second before it ends they are
  // still hidden, one second after it they are shown.
  check_walls(shell, now + desktop_wait_limit - std::chrono::seconds(1));
  EXPECT_FALSE(visible("wall-1"));
  check_walls(shell, now + desktop_wait_limit + std::chrono::seconds(1));
  // Both walls were waiting, including the one that had not been destroyed, so both are shown.
  EXPECT_TRUE(visible("wall-0"));
  EXPECT_TRUE(visible("wall-1"));
  EXPECT_TRUE(shell.attachments().empty());
  EXPECT_TRUE(shell.log_lines().back().starts_with("error ")) << shell.log_lines().back();
}

// At start-up a session without a desktop shell shows the wallpaper at once.
TEST_F(Walls, WithoutADesktopTheFirstBuildShowsAtOnce) {
  shell.monitor_list = {{0, 0, 800, 600, 1.0}};
  shell.desktop = false;
  shell.attach_error = "Progman: none";
  // Called directly and not through check_walls, so there is no hidden wait: attaching fails and
  // the window is shown during the build.
  create_walls(shell);
  EXPECT_TRUE(shell.window("wall-0")->visible);
}

TEST(WallLabels, PrefixMarksAWallpaperWindow) {
  EXPECT_EQ(wall_label(0), "wall-0");
  EXPECT_EQ(wall_label(12), "wall-12");
  EXPECT_TRUE(is_wall_label("wall-0"));
  // Only the prefix "wall-" is tested: no number has to follow it, but the hyphen is required and
  // case counts.
  EXPECT_TRUE(is_wall_label("wall-"));
  EXPECT_FALSE(is_wall_label("settings"));
  EXPECT_FALSE(is_wall_label("wall"));
  EXPECT_FALSE(is_wall_label("Wall-0"));
}

}  // namespace
}  // namespace eg
