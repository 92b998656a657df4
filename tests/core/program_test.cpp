// The shell configuration, the start-up step, exit policy and second launch.
#include <gtest/gtest.h>

#include <algorithm>

#include "core_fixture.h"
#include "lib/program.h"
#include "lib/settings_window.h"
#include "lib/startup.h"
#include "lib/walls.h"

namespace eg {
namespace {

using test::chosen;

// Runs the start-up step and the callbacks of the shell configuration against an in-memory shell,
// so windows, tray and journal can be read back afterwards. Start-up tests first put saved
// settings and monitors in place, then call start(), which hands start_up a substitute for the
// watcher, and steps() cuts the journal down to the calls whose order matters. The later tests
// take callbacks out of program_config() and call them directly, or go through run_program. State
// travels in the shell: an AppState must be registered, by start-up or by install(), before
// callbacks that use it run.
class StartUp : public test::CoreTest {
 protected:
  // Records the watcher's start in the journal instead of starting a thread.
  Status start(const std::optional<std::string>& watcher_error = std::nullopt) {
    // The lambda runs when start_up reaches its watcher step. Its note lands in the same journal
    // as the shell's own calls, so the two can be compared in order.
    return start_up(shell, [&](Shell&) -> Status {
      shell.note("watcher");
      if (watcher_error) return std::unexpected(*watcher_error);
      return {};
    });
  }

  // The journal without the calls that only read or report.
  std::vector<std::string> steps() const {
    std::vector<std::string> kept;
    for (const auto& entry : shell.journal()) {
      // Entries that carry a name, such as "create_window wall-0", are matched by prefix; the
      // others must match whole.
      const bool wanted = entry == "config_dir" || entry.starts_with("menu_item") ||
                          entry == "create_tray" || entry.starts_with("create_window") ||
                          entry == "watcher";
      // Compares with the last kept entry, not the last journal entry: two config_dir calls with
      // only unlisted calls between them still count as one step.
      const bool repeat = !kept.empty() && kept.back() == entry;
      if (wanted && !repeat) kept.push_back(entry);
    }
    return kept;
  }

  // Writes through the shell under test, so start_up finds the settings as if an earlier run had
  // left them.
  void save(const Settings& settings) { save_settings(shell, settings); }
};

TEST_F(StartUp, FirstStartOpensTheSettingsWindowOnly) {
  shell.monitor_list = {{0, 0, 1920, 1080, 1.0}};
  ASSERT_TRUE(start());
  // The menu's two separators leave no menu_item entry, so seven of its nine entries appear here.
  EXPECT_EQ(steps(),
            (std::vector<std::string>{"config_dir", "menu_item pick", "menu_item pause",
                                      "menu_item pause_reason", "menu_item still",
                                      "menu_item autostart", "menu_item site", "menu_item quit",
                                      "create_tray", "create_window settings", "watcher"}));
  EXPECT_EQ(shell.window_labels(), std::vector<std::string>{"settings"});
  // Start-up may read the settings but must not write them: until something is chosen there is no
  // file.
  EXPECT_FALSE(std::filesystem::exists(shell.config_folder() / "config.json"));
}

TEST_F(StartUp, SavedProShowsTheWallpaperOnly) {
  save(chosen("76561198000000001", "de_mirage", 4));
  shell.monitor_list = {{0, 0, 1920, 1080, 1.0}, {1920, 0, 1280, 1024, 1.0}};
  ASSERT_TRUE(start());
  const auto s = steps();
  // Looks at the tail only. The tray steps before it keep end() - 3 inside the vector.
  EXPECT_EQ(std::vector<std::string>(s.end() - 3, s.end()),
            (std::vector<std::string>{"create_window wall-0", "create_window wall-1", "watcher"}));
  EXPECT_EQ(shell.window_labels(), (std::vector<std::string>{"wall-0", "wall-1"}));
  const auto state = shell.state<AppState>();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->settings.get().sid, "76561198000000001");
  EXPECT_EQ(state->settings.get().speed, 4);
}

TEST_F(StartUp, ProWithoutMapStillCountsAsAChoice) {
  Settings settings;
  // A sid alone decides that a choice was made; the map stays empty and the wallpaper is built all
  // the same.
  settings.sid = "42";
  save(settings);
  shell.monitor_list = {{0, 0, 800, 600, 1.0}};
  ASSERT_TRUE(start());
  EXPECT_EQ(shell.window_labels(), std::vector<std::string>{"wall-0"});
}

TEST_F(StartUp, MapWithoutProIsAFirstStart) {
  Settings settings;
  // The mirror case: map and speed are saved, but without a sid the start still leads to the
  // settings window.
  settings.map = "de_nuke";
  settings.speed = 4;
  save(settings);
  shell.monitor_list = {{0, 0, 800, 600, 1.0}};
  ASSERT_TRUE(start());
  EXPECT_EQ(shell.window_labels(), std::vector<std::string>{"settings"});
}

TEST_F(StartUp, StateIsRegisteredBeforeTheTrayAndKeepsTheItems) {
  ASSERT_TRUE(start());
  const auto state = shell.state<AppState>();
  ASSERT_TRUE(state);
  // Compares pointers, not texts. The state must hold the very object shown in the menu, or later
  // changes to it would not reach the tray.
  EXPECT_EQ(state->pause_item.get(), shell.item("pause"));
  EXPECT_EQ(state->login_item.get(), shell.item("autostart"));
}

TEST_F(StartUp, AnAlreadyRegisteredStateStays) {
  const auto earlier = install(chosen("1", "de_nuke"));
  ASSERT_TRUE(start());
  // start_up must not replace a state that is already there; the tray's items go into the earlier
  // object instead.
  EXPECT_EQ(shell.state<AppState>(), earlier);
  EXPECT_EQ(earlier->pause_item.get(), shell.item("pause"));
}

TEST_F(StartUp, TrayFailureFailsTheStepBeforeAnyWindow) {
  // The first item, one in the middle and the last, so a failure at either end of the menu is
  // covered too.
  for (const char* failing : {"pick", "autostart", "quit"}) {
    // A new shell for each round keeps the state and items of one failed start out of the next.
    test::MemoryShell fresh;
    fresh.failing_menu_item = failing;
    bool watcher_started = false;
    const Status status = start_up(fresh, [&](Shell&) -> Status {
      watcher_started = true;
      return {};
    });
    ASSERT_FALSE(status) << failing;
    EXPECT_EQ(status.error(), std::string("cannot make item ") + failing);
    EXPECT_TRUE(fresh.window_labels().empty()) << failing;
    EXPECT_FALSE(watcher_started) << failing;
  }
  // The rounds above used their own shells, so the fixture's shell has not been started yet. Here
  // the items succeed and the tray itself fails.
  shell.tray_error = "no tray";
  const Status status = start();
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "no tray");
  EXPECT_TRUE(shell.window_labels().empty());
}

TEST_F(StartUp, WatcherFailureFailsTheStep) {
  const Status status = start("cannot start thread");
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "cannot start thread");
}

TEST_F(StartUp, SettingsWindowFailureDoesNotStopStartUp) {
  shell.failing_windows = {"settings"};
  // Unlike a tray failure, a settings window that cannot be made is not fatal: the tray can open
  // it later, and the watcher still starts as the last step.
  EXPECT_TRUE(start());
  EXPECT_EQ(shell.journal().back(), "watcher");
}

TEST(ProgramConfig, IdentityFacilitiesAndTable) {
  const ShellConfig config = program_config();
  EXPECT_EQ(config.identifier, "app.emberglow.desktop");
  EXPECT_EQ(config.product_name, "EMBERGLOW");
  EXPECT_EQ(config.autostart_args, std::vector<std::string>{"--autostart"});
  std::vector<std::string> names;
  for (const auto& c : config.commands) names.push_back(c.name);
  // The vectors are compared in order, so moving a command within the table fails this as well as
  // adding or renaming one.
  EXPECT_EQ(names, (std::vector<std::string>{"wall_data", "apply_wallpaper", "open_site",
                                             "page_drawn", "page_health", "close_settings"}));
  EXPECT_TRUE(config.on_ready);
  EXPECT_TRUE(config.before_exit);
  EXPECT_TRUE(config.on_second_launch);
}

TEST(ProgramConfig, ExitPolicyLetsOnlyCodedRequestsThrough) {
  const auto allow = program_config().on_exit_requested;
  ASSERT_TRUE(allow);
  EXPECT_FALSE(allow(std::nullopt));  // the last window closed
  // The policy asks whether a code is present, not what it is. An optional holding 0 is not empty,
  // and the tray's quit, which exits with 0, depends on that.
  EXPECT_TRUE(allow(0));
  EXPECT_TRUE(allow(3));
}

class SecondLaunch : public test::CoreTest {};

TEST_F(SecondLaunch, CreatesTheSettingsWindowWhenClosed) {
  install(chosen("1", "de_nuke"));
  // The arguments of the second launch make no difference: even with --autostart the settings
  // window opens.
  program_config().on_second_launch(shell, {"emberglow", "--autostart"}, "/tmp");
  EXPECT_EQ(shell.window_labels(), std::vector<std::string>{"settings"});
}

TEST_F(SecondLaunch, BringsAMinimisedWindowForward) {
  install();
  show_settings_window(shell);
  shell.minimize("settings");
  // Drops the journal of the set-up but keeps the window, still minimised, so what follows comes
  // from the second launch alone.
  shell.clear_records();
  program_config().on_second_launch(shell, {}, "");
  EXPECT_EQ(shell.journal(),
            (std::vector<std::string>{"restore_window settings", "show_window settings",
                                      "focus_window settings"}));
  EXPECT_TRUE(shell.created().empty());
}

class DesktopChanged : public test::CoreTest {
 protected:
  void SetUp() override {
    // Two monitors, so a complete wallpaper is exactly wall-0 and wall-1.
    shell.monitor_list = {{0, 0, 1920, 1080, 1.0}, {1920, 0, 1280, 1024, 1.0}};
  }
};

// The old wallpaper windows went down with the desktop's windows: they come
// back, and the settings window stays as it was.
TEST_F(DesktopChanged, RebuildsTheWallpaperThatWentWithTheOldDesktop) {
  install(chosen("1", "de_nuke"));
  create_walls(shell);
  (void)shell.destroy_window("wall-0");
  (void)shell.destroy_window("wall-1");
  show_settings_window(shell);
  shell.clear_records();
  program_config().on_desktop_changed(shell);
  auto labels = shell.window_labels();
  std::sort(labels.begin(), labels.end());
  EXPECT_EQ(labels, (std::vector<std::string>{"settings", "wall-0", "wall-1"}));
  const auto journal = shell.journal();
  // The labels alone would not reveal a settings window that was closed and made again; the
  // journal does.
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "create_window settings"), 0);
}

TEST_F(DesktopChanged, LeavesWallpaperInPlaceAlone) {
  install(chosen("1", "de_nuke"));
  create_walls(shell);
  shell.clear_records();
  program_config().on_desktop_changed(shell);
  EXPECT_TRUE(shell.created().empty());
  EXPECT_TRUE(shell.destroyed().empty());
}

TEST_F(DesktopChanged, MakesNoWallpaperBeforeAProIsChosen) {
  // Monitors are present and a state is registered, so the missing sid is the only thing holding
  // the wallpaper back.
  install();
  program_config().on_desktop_changed(shell);
  EXPECT_TRUE(shell.window_labels().empty());
}

TEST(RunProgram, BuildFailureIsReportedAndEndsNonZero) {
  test::MemoryShell shell;
  shell.build_error = "cannot own app.emberglow.desktop";
  // Capturing has to begin before run_program and end before the checks, so that only the
  // program's own message is compared.
  testing::internal::CaptureStderr();
  const int code = run_program(shell);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(code, 0);
  EXPECT_EQ(err, "error while building EMBERGLOW: cannot own app.emberglow.desktop\n");
}

TEST(RunProgram, PassesTheLoopsExitCodeAndTheConfig) {
  test::MemoryShell shell;
  shell.run_exit_code = 0;
  EXPECT_EQ(run_program(shell), 0);
  // The shell keeps the configuration it was run with. The optional is tested first because the
  // next line dereferences it.
  ASSERT_TRUE(shell.config());
  EXPECT_EQ(shell.config()->identifier, "app.emberglow.desktop");
}

TEST(RunProgram, ReadyStepRunsTheWholeStartUp) {
  // The real watcher thread outlives the test and keeps using the shell: it
  // is left alive on purpose for the rest of the process.
  auto* shell = new test::MemoryShell();
  ASSERT_EQ(run_program(*shell), 0);
  // Takes the ready step from the configuration run_program handed over and calls it by hand, this
  // time with the real watcher and not the fixture's lambda.
  ASSERT_TRUE(shell->config()->on_ready(*shell));
  EXPECT_TRUE(shell->state<AppState>());
  EXPECT_TRUE(shell->tray());
  // Nothing was saved in this shell, so the whole start-up ends as a first start.
  EXPECT_EQ(shell->window_labels(), std::vector<std::string>{"settings"});
}

}  // namespace
}  // namespace eg
