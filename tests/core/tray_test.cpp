// The tray menu: entries, initial states, and each menu command.
#include <gtest/gtest.h>

#include "core_fixture.h"
#include "lib/init_script.h"
#include "lib/language.h"
#include "lib/site.h"
#include "lib/still.h"
#include "lib/tray.h"

namespace eg {
namespace {

using test::chosen;

// Builds the tray in the in-memory shell and drives it as a click would: choose() passes an id to
// the tray's on_menu, and the outcome is read from the items, the saved settings or the events
// sent to the pages. build() comes first, because it registers the AppState in which the tray
// keeps its items. Whatever shapes the menu's first look, such as the language or the autostart
// flag, is set before build().
class Tray : public test::CoreTest {
 protected:
  void build(Settings settings = {}) {
    install(std::move(settings));
    // The assertion leaves only this helper, so after a failure the test body still goes on. It
    // also requires the helper to return void.
    ASSERT_TRUE(build_tray(shell));
  }
  void choose(const std::string& id) {
    const auto tray = shell.tray();
    ASSERT_TRUE(tray);
    tray->on_menu(shell, id);
  }
  // Dereferences the item directly, so the id must belong to one that has been made.
  std::string text(const std::string& id) const { return shell.item(id)->text(); }
  std::optional<bool> checked() const { return shell.item("autostart")->checked(); }
};

TEST_F(Tray, NineEntriesInOrder) {
  build();
  const auto tray = shell.tray();
  ASSERT_TRUE(tray);
  EXPECT_EQ(tray->id, "main");
  EXPECT_EQ(tray->tooltip, "EMBERGLOW");
  EXPECT_TRUE(tray->menu_on_left_click);
  ASSERT_EQ(tray->menu.size(), 9u);
  // Separators have no item and therefore no id; the empty string only fills the pair.
  const std::vector<std::pair<MenuKind, std::string>> expected = {
      {MenuKind::item, "pick"},  {MenuKind::item, "pause"},  {MenuKind::note, "pause_reason"},
      {MenuKind::separator, ""}, {MenuKind::check, "still"}, {MenuKind::check, "autostart"},
      {MenuKind::item, "site"},  {MenuKind::separator, ""},  {MenuKind::item, "quit"}};
  // The size asserted above keeps the index inside tray->menu.
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(tray->menu[i].kind, expected[i].first) << i;
    if (expected[i].first == MenuKind::separator) {
      EXPECT_FALSE(tray->menu[i].item) << i;
    } else {
      ASSERT_TRUE(tray->menu[i].item) << i;
      EXPECT_EQ(tray->menu[i].item->id(), expected[i].second);
    }
  }
  EXPECT_EQ(text("pick"), "Choose pro and map\u2026");
  EXPECT_EQ(text("pause"), "Pause wallpaper");
  EXPECT_EQ(text("pause_reason"), "");  // hidden while nothing pauses the wallpaper
  EXPECT_EQ(text("still"), "Still picture");
  // This passes only for a check item that is off: an item without a check mark gives nullopt,
  // which does not equal false.
  EXPECT_EQ(shell.item("still")->checked(), false);
  EXPECT_EQ(text("autostart"), "Start at login");
  EXPECT_EQ(text("site"), "Open " + site_host());
  EXPECT_EQ(text("quit"), "Quit EMBERGLOW");
  EXPECT_EQ(checked(), false);
  EXPECT_EQ(shell.item("pick")->checked(), std::nullopt);  // plain items
}

TEST_F(Tray, ItemsAreKeptInTheState) {
  build();
  const auto state = shell.state<AppState>();
  EXPECT_EQ(state->pause_item.get(), shell.item("pause"));
  EXPECT_EQ(state->login_item.get(), shell.item("autostart"));
}

TEST_F(Tray, PausedStartReadsResume) {
  Settings settings;
  settings.paused = true;
  build(settings);
  EXPECT_EQ(text("pause"), "Resume wallpaper");
}

TEST_F(Tray, TraditionalChineseMenu) {
  shell.system_language = "zh-TW";
  build();
  EXPECT_EQ(text("pick"), "選擇選手與地圖…");
  EXPECT_EQ(text("pause"), "暫停桌布");
  EXPECT_EQ(text("autostart"), "開機時自動啟動");
  EXPECT_EQ(text("site"), "開啟 " + site_host());
  EXPECT_EQ(text("quit"), "結束 EMBERGLOW");
  // The tooltip is the product name and is not translated with the menu.
  EXPECT_EQ(shell.tray()->tooltip, "EMBERGLOW");
}

TEST_F(Tray, InitialCheckFollowsTheFacility) {
  shell.autostart_on = true;
  build();
  EXPECT_EQ(checked(), true);

  test::MemoryShell failing;
  failing.autostart_on = true;
  // One failure is enough to spoil the query made while building. The facility is on, but an
  // unanswered query counts as off, so the item starts unchecked.
  failing.autostart_query_failures = 1;
  failing.manage(std::make_shared<AppState>(Settings{}));
  ASSERT_TRUE(build_tray(failing));
  EXPECT_EQ(failing.item("autostart")->checked(), false);
}

TEST_F(Tray, CreationFailuresAreReturned) {
  install();
  shell.failing_menu_item = "site";
  const Status status = build_tray(shell);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "cannot make item site");
  // The items before "site" were made, but no tray may be registered with an incomplete menu.
  EXPECT_FALSE(shell.tray());
}

TEST_F(Tray, StartAtLoginToggleTwiceReturnsToWhereItWas) {
  build();
  choose("autostart");
  EXPECT_TRUE(shell.autostart_on);
  EXPECT_EQ(checked(), true);
  choose("autostart");
  EXPECT_FALSE(shell.autostart_on);
  EXPECT_EQ(checked(), false);
}

TEST_F(Tray, StartAtLoginToggleWithFailedQueries) {
  build();
  // First query fails: counts as off, so the toggle enables.
  shell.autostart_query_failures = 1;
  // The toggle asks the facility before the change and again after it. One failure spoils only the
  // first answer; the second is real and reports on.
  choose("autostart");
  EXPECT_TRUE(shell.autostart_on);
  EXPECT_EQ(checked(), true);
  // Second query fails too: the wanted state is shown.
  shell.autostart_query_failures = 2;
  // Autostart is on now, so a working query would have led to switching it off. The failed one
  // counts as off, the toggle enables again, and with the second answer missing too, the mark
  // shows what was wanted.
  choose("autostart");
  EXPECT_TRUE(shell.autostart_on);  // both queries failed: enabled again
  EXPECT_EQ(checked(), true);
}

TEST_F(Tray, StartAtLoginCheckShowsWhatTheFacilityReports) {
  build();
  // The facility refuses to change: the mark shows its answer, not the wish.
  shell.autostart_change_error = "read-only autostart folder";
  choose("autostart");
  EXPECT_FALSE(shell.autostart_on);
  EXPECT_EQ(checked(), false);
  // Turned on behind the menu's back. The toggle now tries to disable, is refused, and the query
  // afterwards reports on, so the mark ends up checked.
  shell.autostart_on = true;
  choose("autostart");
  EXPECT_EQ(checked(), true);
}

TEST_F(Tray, PickOpensOrBringsForwardTheSettingsWindow) {
  build(chosen("1", "de_nuke"));
  choose("pick");
  EXPECT_EQ(shell.window_labels(), std::vector<std::string>{"settings"});
  shell.minimize("settings");
  choose("pick");
  EXPECT_FALSE(shell.window("settings")->minimized);
  // The records were not cleared between the two picks, so one creation in total means the second
  // pick reused the window.
  EXPECT_EQ(shell.created().size(), 1u);
}

TEST_F(Tray, PauseTogglesTheUserPause) {
  build();
  choose("pause");
  EXPECT_TRUE(shell.state<AppState>()->settings.get().paused);
  EXPECT_TRUE(saved().paused);
  // Runs the work posted to the shell before the menu text is read; the setting and the saved file
  // were already checked without it.
  shell.run_posted();
  EXPECT_EQ(text("pause"), "Resume wallpaper");
}

TEST_F(Tray, StillPictureIsKeptSavedAndSentToThePages) {
  Settings asked = chosen("1", "de_nuke");
  asked.still = true;
  build(asked);
  EXPECT_EQ(shell.item("still")->checked(), true) << "the saved ask shows at start";

  // The saved ask was on, so the first click switches it off and the second on again.
  choose("still");
  EXPECT_EQ(shell.item("still")->checked(), false);
  EXPECT_FALSE(saved().still);
  choose("still");
  EXPECT_EQ(shell.item("still")->checked(), true);
  EXPECT_TRUE(saved().still);
  EXPECT_EQ(saved().sid, "1") << "the rest of the choice is kept";
  // Exactly two events, one for each click: building the tray with the ask already on sends
  // nothing.
  EXPECT_EQ(events("wall:still"), (std::vector<Json>{Json(false), Json(true)}));
}

TEST_F(Tray, StillPictureAndTheSystemSettingMakeOneSwitch) {
  build();
  shell.animations_are_off = true;
  follow_system_motion(shell);
  follow_system_motion(shell);  // no change, nothing sent
  EXPECT_EQ(events("wall:still"), std::vector<Json>{Json(true)});
  // The pages get the combination of the user's ask and the system setting. Asking adds nothing
  // while animations are off, and withdrawing the ask leaves the system's reason standing, so the
  // combined value stays true through both clicks.
  choose("still");  // still already: the pages hear nothing new
  choose("still");
  EXPECT_EQ(events("wall:still"), std::vector<Json>{Json(true)});
  // The user's ask is off again, both in the state and in the default Settings passed here, so
  // "still":true can come only from the system setting kept in the state.
  EXPECT_NE(
      init_script(shell.state<AppState>()->settings.get(), PageMode::wallpaper, Playback::playing,
                  full_frame_rate, motion_in_force(*shell.state<AppState>(), Settings{}))
          .find(R"("still":true)"),
      std::string::npos);
  shell.animations_are_off = false;
  follow_system_motion(shell);
  // With the ask off and animations back, neither reason is left, and the change to false is sent
  // once.
  EXPECT_EQ(events("wall:still"), (std::vector<Json>{Json(true), Json(false)}));
}

TEST_F(Tray, SiteOpensTheWebSiteAndIgnoresErrors) {
  build();
  choose("site");
  EXPECT_EQ(shell.opened_urls(), std::vector<std::string>{site_origin() + "/"});
  shell.open_error = "no browser";
  choose("site");
  // A failed open is not recorded, so the one URL is from the first click, and the error goes no
  // further.
  EXPECT_EQ(shell.opened_urls().size(), 1u);
}

TEST_F(Tray, QuitExitsWithZeroAndUnknownIdsDoNothing) {
  build();
  choose("nothing");
  choose("");
  // Tests that no exit was requested at all: an exit with code 0 would hold a value and fail here.
  EXPECT_FALSE(shell.exit_code());
  EXPECT_TRUE(shell.window_labels().empty());
  choose("quit");
  EXPECT_EQ(shell.exit_code(), 0);
}

}  // namespace
}  // namespace eg
