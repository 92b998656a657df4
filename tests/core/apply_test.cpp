// Applying a choice: checks, storage, start at login, and reaching the pages.
#include <gtest/gtest.h>

#include "core_fixture.h"
#include "lib/apply.h"
#include "lib/commands.h"
#include "lib/tray.h"
#include "lib/walls.h"

namespace eg {
namespace {

using test::chosen;

// These tests call apply_wallpaper on an in-memory shell and check its three outlets: the stored
// settings, the events sent to the pages, and the tasks posted for the UI thread. run_with lays
// down the starting state, the test applies a choice, and shell.run_posted() then runs the posted
// tasks, so checks made before that call see just what the apply did directly. A starting state
// with a sid has wallpaper windows, which are told by events; one without gets its windows from a
// posted task.
class Apply : public test::CoreTest {
 protected:
  // Two monitors give two wallpaper windows, wall-0 and wall-1, which is why per-window events are
  // expected in pairs.
  void SetUp() override {
    shell.monitor_list = {{0, 0, 1920, 1080, 1.0}, {1920, 0, 1920, 1080, 1.0}};
  }
  // A running program: state, tray, and wallpaper windows when a pro is saved.
  void run_with(Settings settings) {
    // The settings are moved from here, so the sid is read back from the state below.
    state = install(std::move(settings));
    // A failed ASSERT leaves this helper only; the calling test still goes on.
    ASSERT_TRUE(build_tray(shell));
    if (state->settings.get().sid) create_walls(shell);
    // Comes last so that set-up leaves no events or journal entries for a test to count as the
    // apply's own.
    shell.clear_records();
  }
  std::shared_ptr<AppState> state;
};

// Starts from a saved pause to show that a new choice lifts it: the stored flag goes back to its
// default and both windows get a false pause.
TEST_F(Apply, WithWallsTheChoiceIsSavedAndSentThenThePause) {
  Settings paused = chosen("1", "de_nuke", 2);
  paused.paused = true;
  paused.lang = "fr";
  run_with(paused);
  ASSERT_TRUE(apply_wallpaper(shell, "76561198000000001", "de_mirage", 3));

  Settings expected = chosen("76561198000000001", "de_mirage", 3);
  expected.lang = "fr";  // left as it was
  EXPECT_EQ(state->settings.get(), expected);
  EXPECT_EQ(saved(), expected);
  const auto emitted = shell.emitted();
  ASSERT_EQ(emitted.size(), 3u);
  EXPECT_EQ(emitted[0].event, "wall:set");
  // The sid travels as a string: 76561198000000001 is above 2^53, so a JavaScript number could not
  // hold it exactly.
  EXPECT_EQ(emitted[0].payload.dump(),
            R"({"map":"de_mirage","sid":"76561198000000001","speed":3})");
  // Record 0 is the choice, so record n belongs to window n - 1.
  for (std::size_t n : {1u, 2u}) {
    EXPECT_EQ(emitted[n].event, "wall:pause");
    EXPECT_EQ(emitted[n].label, wall_label(n - 1));
    EXPECT_EQ(emitted[n].payload, false);
  }
  shell.run_posted();
  EXPECT_EQ(shell.item("pause")->text(), "Pause wallpaper");
  EXPECT_TRUE(shell.created().empty());  // the pages take the choice themselves
}

// The saved pause flag is off here, yet both windows are sent true: the value sent also takes in
// what state->sight holds, so applying a choice can't start playback behind a full-screen program.
TEST_F(Apply, FullScreenPauseStaysInForce) {
  run_with(chosen("1", "de_nuke"));
  state->sight.set({PauseReason::full_screen, {}, false});
  ASSERT_TRUE(apply_wallpaper(shell, "2", "de_inferno", 2));
  EXPECT_EQ(events("wall:pause"), (std::vector<Json>{true, true}));
}

// The stored range is 1 to 8: 0 is saved as 1, and 9 and 255 as 8, while the event still carries
// 0, 9 or 255.
TEST_F(Apply, SpeedIsClampedWhenStoredButSentAsReceived) {
  struct Row {
    std::uint8_t asked, stored;
  };
  for (const Row& row : std::vector<Row>{{0, 1}, {1, 1}, {4, 4}, {8, 8}, {9, 8}, {255, 8}}) {
    // A new shell for each row keeps emitted().at(0) the event of this row's apply.
    test::MemoryShell fresh;
    fresh.monitor_list = shell.monitor_list;
    fresh.manage(std::make_shared<AppState>(chosen("1", "de_nuke")));
    create_walls(fresh);
    ASSERT_TRUE(apply_wallpaper(fresh, "1", "de_nuke", row.asked));
    // The cast matters for the message: a std::uint8_t would be printed as a character.
    EXPECT_EQ(load_settings(fresh).speed, row.stored) << int(row.asked);
    EXPECT_EQ(fresh.emitted().at(0).payload.at("speed"), row.asked) << int(row.asked);
  }
}

TEST_F(Apply, BadChoiceChangesNothing) {
  run_with(chosen("1", "de_nuke"));
  const std::string long_map(191, 'm');  // "p/1/" + map + ".json" is 200 bytes
  for (const auto& [sid, map] :
       std::vector<std::pair<std::string, std::string>>{{"../x", "de_nuke"},
                                                        {"1", "de nuke"},
                                                        {"1", long_map},
                                                        {"1", "de_nuke?x=1"},
                                                        {"1\\2", "de_nuke"},
                                                        {"1:2", "de_nuke"}}) {
    const Status status = apply_wallpaper(shell, sid, map, 2);
    ASSERT_FALSE(status) << sid << " " << map;
    EXPECT_EQ(status.error(), "bad choice");
  }
  EXPECT_EQ(state->settings.get(), chosen("1", "de_nuke"));
  // run_with holds the starting settings in memory only, so this file would exist only if the
  // refused choice had been written.
  EXPECT_FALSE(std::filesystem::exists(shell.config_folder() / "config.json"));
  EXPECT_TRUE(shell.emitted().empty());
  EXPECT_EQ(shell.pending_tasks(), 0u);
  EXPECT_FALSE(shell.autostart_on);
}

// An empty sid is stored as a present, empty text, which is not the same as having no sid.
TEST_F(Apply, EmptySidPassesTheRule) {
  run_with(chosen("1", "de_nuke"));
  ASSERT_TRUE(apply_wallpaper(shell, "", "de_mirage", 2));
  EXPECT_EQ(saved().sid, "");
}

// No sid is saved beforehand, which makes this a first apply. Start at login changes during the
// call itself, but the tray tick waits for the posted task.
TEST_F(Apply, FirstApplyTurnsOnStartAtLoginAndTicksTheItem) {
  run_with(Settings{});
  ASSERT_TRUE(apply_wallpaper(shell, "76561198000000001", "de_mirage", 2));
  EXPECT_TRUE(shell.autostart_on);
  EXPECT_EQ(shell.item("autostart")->checked(), false);  // set on the UI thread
  shell.run_posted();
  EXPECT_EQ(shell.item("autostart")->checked(), true);
}

TEST_F(Apply, LaterAppliesLeaveStartAtLoginAlone) {
  run_with(chosen("1", "de_nuke"));
  ASSERT_TRUE(apply_wallpaper(shell, "2", "de_mirage", 2));
  EXPECT_FALSE(shell.autostart_on);
  // The flag alone would miss a switch on that was undone again; the journal shows the call was
  // not made at all.
  for (const auto& entry : shell.journal()) EXPECT_NE(entry, "enable_autostart");
}

TEST_F(Apply, FirstApplyWithAFailedQueryShowsTheItemOff) {
  run_with(Settings{});
  // Set after run_with so that building the tray can't use up the one failure. The tick follows
  // what the system answers, not what was asked of it, and a failed query doesn't fail the apply.
  shell.autostart_query_failures = 1;
  ASSERT_TRUE(apply_wallpaper(shell, "1", "de_nuke", 2));
  shell.run_posted();
  EXPECT_EQ(shell.item("autostart")->checked(), false);
}

TEST_F(Apply, WithoutWallsTheWindowsAreMadeLaterAndNoEventIsSent) {
  run_with(Settings{});
  ASSERT_TRUE(apply_wallpaper(shell, "1", "de_nuke", 2));
  EXPECT_TRUE(shell.emitted().empty());
  EXPECT_TRUE(shell.window_labels().empty());
  shell.run_posted();
  EXPECT_EQ(shell.window_labels(), (std::vector<std::string>{"wall-0", "wall-1"}));
  // New windows get the choice in their start-up script, so they need no wall:set event.
  EXPECT_EQ(shell.window("wall-0")->options.init_script(),
            R"(window.EG_INIT = {"m":"de_nuke","p":"1","paused":false,"s":2,"ui":false};)");
  EXPECT_TRUE(shell.emitted().empty());
}

// Storing comes before posting, so an error from apply_wallpaper doesn't mean that nothing
// changed.
TEST_F(Apply, FailedPostOfTheWindowsIsTheShellsError) {
  run_with(Settings{});
  shell.post_error = "event loop gone";
  const Status status = apply_wallpaper(shell, "1", "de_nuke", 2);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "event loop gone");
  EXPECT_EQ(saved().sid, "1");  // the choice is already stored
}

TEST_F(Apply, ThroughTheCommandTable) {
  run_with(chosen("1", "de_nuke"));
  const auto table = command_table();
  const Command& apply = table.at(1);
  // Guards the fixed position used above: a reordered table stops the test here rather than
  // running another command.
  ASSERT_EQ(apply.name, "apply_wallpaper");
  const CommandResult ok = apply.run(shell, {{"sid", "5"}, {"map", "de_anubis"}, {"speed", 4}});
  ASSERT_TRUE(ok);
  // A result has two layers: the outer one says whether the command succeeded, the inner one
  // whether it has a value to hand back.
  EXPECT_FALSE(ok->has_value());
  const CommandResult bad = apply.run(shell, {{"sid", "../x"}, {"map", "de_nuke"}, {"speed", 2}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "bad choice");
}

}  // namespace
}  // namespace eg
