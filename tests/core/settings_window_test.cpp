// The settings window: its properties, and bringing it forward.
#include <gtest/gtest.h>

#include "core_fixture.h"
#include "lib/settings_window.h"

namespace eg {
namespace {

using test::chosen;

// Checks how show_settings_window makes the settings window and how it reuses one that is already
// open. Each test registers an AppState first, because the window's page and script are worked out
// from it, then calls show_settings_window and reads the options in created() or the calls in the
// journal. Between two calls clear_records() forgets what was recorded but leaves the windows,
// which separates the second call's effects from the first's.
class SettingsWindow : public test::CoreTest {};

TEST_F(SettingsWindow, FirstStartProperties) {
  install();
  show_settings_window(shell);
  ASSERT_EQ(shell.created().size(), 1u);
  const WindowOptions w = shell.created()[0];
  EXPECT_EQ(w.label, "settings");
  EXPECT_EQ(w.page, "en/wall.html");
  EXPECT_EQ(w.title, "EMBERGLOW Live Wallpaper");
  // With nothing chosen, map and pro are written as null and the speed as 2. "ui" is true here and
  // false in the wallpaper windows, which load the same page.
  EXPECT_EQ(w.init_script(),
            R"(window.EG_INIT = {"m":null,"p":null,"paused":false,"s":2,"ui":true};)");
  EXPECT_EQ(w.inner_size.width, 1280);
  EXPECT_EQ(w.inner_size.height, 800);
  // The minimum size is optional, so its presence is asserted before it is dereferenced.
  ASSERT_TRUE(w.min_inner_size);
  EXPECT_EQ(w.min_inner_size->width, 900);
  EXPECT_EQ(w.min_inner_size->height, 600);
  EXPECT_FALSE(w.position);  // centred
  EXPECT_EQ(w.decorations, Decorations::framed);
  EXPECT_EQ(w.resizable, Resizable::yes);
  EXPECT_EQ(w.taskbar, Taskbar::shown);
  EXPECT_EQ(w.visibility, Visibility::shown);
  EXPECT_EQ(w.focus, Focus::take);
}

TEST_F(SettingsWindow, PreviewPlaysWhileTheWallpaperIsPaused) {
  Settings settings = chosen("76561198000000001", "de_inferno", 4);
  settings.paused = true;
  // Both kinds of pause apply at once, the user's own and the one for a full-screen window, and
  // the script must still say "paused":false.
  install(settings)->sight.set({PauseReason::full_screen, {true}, true});
  show_settings_window(shell);
  ASSERT_EQ(shell.created().size(), 1u);
  EXPECT_EQ(shell.created()[0].init_script(),
            "window.EG_INIT = "
            R"({"m":"de_inferno","p":"76561198000000001","paused":false,"s":4,"ui":true};)");
}

TEST_F(SettingsWindow, LanguageOfPageAndTitle) {
  struct Row {
    std::optional<std::string> system;
    std::optional<std::string> lang;
    std::string page;
    std::string title;
  };
  // A chosen language wins over the system's: en-US with zh-cn gives zh-cn. An unsupported choice
  // does not fall back to the system: zh-CN with fr gives English.
  for (const Row& row : std::vector<Row>{
           {"zh-TW", std::nullopt, "zh-tw/wall.html", "EMBERGLOW 動態桌布"},
           {"en-US", "zh-cn", "zh-cn/wall.html", "EMBERGLOW 动态壁纸"},
           {"zh_TW.UTF-8", std::nullopt, "zh-tw/wall.html", "EMBERGLOW 動態桌布"},
           {"zh-CN", "fr", "en/wall.html", "EMBERGLOW Live Wallpaper"},
       }) {
    // Each row needs its own shell: with a window already open, the call would only bring it
    // forward and create nothing.
    test::MemoryShell fresh;
    fresh.system_language = row.system;
    Settings settings;
    settings.lang = row.lang;
    fresh.manage(std::make_shared<AppState>(settings));
    show_settings_window(fresh);
    ASSERT_EQ(fresh.created().size(), 1u);
    EXPECT_EQ(fresh.created()[0].page, row.page) << row.lang.value_or("-");
    EXPECT_EQ(fresh.created()[0].title, row.title) << row.lang.value_or("-");
  }
}

TEST_F(SettingsWindow, ExistingWindowIsBroughtForwardNeverDoubled) {
  install();
  show_settings_window(shell);
  shell.clear_records();
  show_settings_window(shell);
  // No restore_window here: that call is made only for a minimised window, as the second half
  // shows.
  EXPECT_EQ(shell.journal(),
            (std::vector<std::string>{"show_window settings", "focus_window settings"}));

  shell.minimize("settings");
  shell.clear_records();
  show_settings_window(shell);
  EXPECT_EQ(shell.journal(),
            (std::vector<std::string>{"restore_window settings", "show_window settings",
                                      "focus_window settings"}));
  EXPECT_FALSE(shell.window("settings")->minimized);
  EXPECT_TRUE(shell.created().empty());
}

TEST_F(SettingsWindow, ClosedWindowIsMadeAgainFromTheSettingsOfThatMoment) {
  const auto state = install();
  show_settings_window(shell);
  ASSERT_TRUE(shell.destroy_window("settings"));
  // Changes the shared state while no settings window exists. The next window must read it anew
  // and not repeat the options of the first.
  state->settings.set(chosen("9", "de_ancient", 1));
  shell.clear_records();
  show_settings_window(shell);
  ASSERT_EQ(shell.created().size(), 1u);
  EXPECT_EQ(shell.created()[0].init_script(),
            R"(window.EG_INIT = {"m":"de_ancient","p":"9","paused":false,"s":1,"ui":true};)");
}

TEST_F(SettingsWindow, CreationFailureIsDroppedAndRetriedNextTime) {
  install();
  shell.failing_windows = {"settings"};
  show_settings_window(shell);
  // A failed creation must leave no window behind, or the next call would try to bring forward
  // something that is not there.
  EXPECT_TRUE(shell.window_labels().empty());
  shell.failing_windows.clear();
  show_settings_window(shell);
  EXPECT_EQ(shell.window_labels(), std::vector<std::string>{"settings"});
}

TEST_F(SettingsWindow, WallpaperWindowsAreLeftAlone) {
  install();
  WindowOptions wall;
  wall.label = "wall-0";
  ASSERT_TRUE(shell.create_window(wall));
  show_settings_window(shell);
  // wall-0 was created first and yet comes second, so this list is not in order of creation.
  EXPECT_EQ(shell.window_labels(), (std::vector<std::string>{"settings", "wall-0"}));
  EXPECT_TRUE(shell.destroyed().empty());
}

}  // namespace
}  // namespace eg
