// Start-up script text, `open_site` and the command table.
#include <gtest/gtest.h>

#include <fstream>

#include "core_fixture.h"
#include "lib/command_args.h"
#include "lib/command_runner.h"
#include "lib/commands.h"
#include "lib/init_script.h"
#include "lib/language.h"
#include "lib/settings_window.h"
#include "lib/site.h"

namespace eg {
namespace {

using test::chosen;

// These tests cover both directions between a page and the program: the start-up script a page is
// given, and the commands it may call. For commands they take each stage apart: the table's
// entries, the check of the calling window's label, the run itself, and the runner that queues
// calls and limits their rate. The command() helper finds entries by name, and the in-memory shell
// records the opened addresses and windows that the tests then inspect.
TEST(InitScript, CompactRecordInKeyOrder) {
  EXPECT_EQ(
      init_script(chosen("76561198000000001", "de_mirage"), PageMode::wallpaper, Playback::playing),
      "window.EG_INIT = "
      R"({"m":"de_mirage","p":"76561198000000001","paused":false,"s":2,"ui":false};)");
  // Speed 255 comes out unchanged: the script writes the settings as they are, and clamping to 1
  // to 8 belongs to storing a choice.
  EXPECT_EQ(init_script(chosen("7", "de_nuke", 255), PageMode::picker, Playback::paused),
            R"(window.EG_INIT = {"m":"de_nuke","p":"7","paused":true,"s":255,"ui":true};)");
}

// The two optional keys appear only when they differ from the usual: full_frame_rate leaves out
// "fps" while 15 writes it, and Motion::moving leaves out "still". Keys are in alphabetical order,
// so "fps" leads the record and "still" follows "s".
TEST(InitScript, StillOnlyWhenAskedForAfterTheSpeed) {
  EXPECT_EQ(
      init_script(chosen("7", "de_nuke"), PageMode::wallpaper, Playback::playing, full_frame_rate,
                  Motion::still),
      R"(window.EG_INIT = {"m":"de_nuke","p":"7","paused":false,"s":2,"still":true,"ui":false};)");
  EXPECT_EQ(
      init_script(chosen("7", "de_nuke"), PageMode::wallpaper, Playback::playing, 15,
                  Motion::moving),
      R"(window.EG_INIT = {"fps":15,"m":"de_nuke","p":"7","paused":false,"s":2,"ui":false};)");
}

// Both keys stay in the record as null when unset, each independently of the other: a sid without
// a map still gives "p" its value.
TEST(InitScript, MissingChoiceIsNull) {
  EXPECT_EQ(init_script(Settings{}, PageMode::picker, Playback::playing),
            R"(window.EG_INIT = {"m":null,"p":null,"paused":false,"s":2,"ui":true};)");
  Settings pro_only;
  pro_only.sid = "42";
  EXPECT_EQ(init_script(pro_only, PageMode::wallpaper, Playback::paused),
            R"(window.EG_INIT = {"m":null,"p":"42","paused":true,"s":2,"ui":false};)");
}

TEST(InitScript, StoredTextCannotBreakOutOfTheRecord) {
  // Texts from the settings file are only ever JSON string contents.
  const std::string hostile = "x\"};alert(1);//\n\u2028</script>";
  const std::string script =
      init_script(chosen(hostile, "de\\dust2"), PageMode::wallpaper, Playback::playing);
  // A raw line break inside a quoted JavaScript string is a syntax error, so it has to come out
  // escaped.
  EXPECT_EQ(script.find('\n'), std::string::npos);
  ASSERT_TRUE(script.ends_with(";"));
  const std::string prefix = "window.EG_INIT = ";
  ASSERT_TRUE(script.starts_with(prefix));
  // Cuts off the prefix and the final semicolon, hence the extra 1. What remains must parse as one
  // JSON record; a quote that had ended its string early would make this throw.
  const Json record = Json::parse(script.substr(prefix.size(), script.size() - prefix.size() - 1));
  EXPECT_EQ(record.at("p"), hostile);
  EXPECT_EQ(record.at("m"), "de\\dust2");
  // m, p, paused, s and ui: the hostile text added no key of its own.
  EXPECT_EQ(record.size(), 5u);
}

// The bytes 0xff and 0xfe can't occur in UTF-8, and a strict JSON writer would throw on them.
// Damaged settings must still yield a complete statement.
TEST(InitScript, InvalidUtf8IsReplacedNotThrown) {
  const std::string script =
      init_script(chosen("\xff\xfe", "de_mirage"), PageMode::wallpaper, Playback::playing);
  EXPECT_TRUE(script.ends_with(";"));
}

class OpenSite : public test::CoreTest {};

// The path is appended to the origin as it is, with its query and fragment untouched.
TEST_F(OpenSite, OpensTheSitePageAtThePath) {
  ASSERT_TRUE(open_site(shell, "/en/"));
  ASSERT_TRUE(open_site(shell, "/zh-tw/wall?p=1&m=de_nuke#top"));
  EXPECT_EQ(shell.opened_urls(),
            (std::vector<std::string>{site_origin() + "/en/",
                                      site_origin() + "/zh-tw/wall?p=1&m=de_nuke#top"}));
}

// A path must start with a slash and have no double slash anywhere. Without the first slash, "en/"
// would run straight on from the host name in the joined address; "/a//b" and "/x//" show that the
// double slash is refused in the middle and at the end too.
TEST_F(OpenSite, BadPathsOpenNothing) {
  for (const char* path : {"", "en/", "//host/x", "/a//b", "https://other.example/", "/x//"}) {
    const Status status = open_site(shell, path);
    ASSERT_FALSE(status) << path;
    EXPECT_EQ(status.error(), "bad path") << path;
  }
  EXPECT_TRUE(shell.opened_urls().empty());
}

// The path is valid here, so the error can only come from the shell's opener, and its text reaches
// the caller unchanged.
TEST_F(OpenSite, OpenerErrorIsPassedOn) {
  shell.open_error = "Operation not supported";
  const Status status = open_site(shell, "/en/");
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "Operation not supported");
}

// The result refers into the given table, so the table must outlive it; passing command_table()
// directly would leave it dangling. An unknown name throws, which GoogleTest reports as a failure
// of that test.
const Command& command(const std::vector<Command>& table, const std::string& name) {
  for (const auto& c : table) {
    if (c.name == name) return c;
  }
  throw std::runtime_error("no command " + name);
}

TEST(CommandTable, NamesModesAndArguments) {
  const auto table = command_table();
  // Four commands that run and two notices. A new command has to be counted here and described
  // below.
  ASSERT_EQ(table.size(), 6u);
  struct Expected {
    std::string name;
    CommandMode mode;
    std::vector<std::pair<std::string, ArgType>> args;
  };
  const std::vector<Expected> expected = {
      {"wall_data", CommandMode::blocking, {{"path", ArgType::string}}},
      {"apply_wallpaper",
       CommandMode::async,
       {{"sid", ArgType::string}, {"map", ArgType::string}, {"speed", ArgType::u8}}},
      {"open_site", CommandMode::ui_queue, {{"path", ArgType::string}}},
      {"close_settings", CommandMode::ui_queue, {}},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Command& c = command(table, expected[i].name);
    EXPECT_EQ(c.name, expected[i].name);
    EXPECT_EQ(c.mode, expected[i].mode) << c.name;
    // Has to stop the test on a mismatch, since the loop below uses the same index for both lists.
    ASSERT_EQ(c.args.size(), expected[i].args.size()) << c.name;
    for (std::size_t a = 0; a < c.args.size(); ++a) {
      EXPECT_EQ(c.args[a].key, expected[i].args[a].first) << c.name;
      EXPECT_EQ(c.args[a].type, expected[i].args[a].second) << c.name;
    }
    // Tests only that there is something to call; nothing is run here.
    EXPECT_TRUE(c.run) << c.name;
  }
  // The pages' notices (their first live frame, their picture's health):
  // any page may tell them, and they run nothing else.
  for (const char* name : {"page_drawn", "page_health"}) {
    const Command& notice = command(table, name);
    EXPECT_EQ(notice.callers, Callers::every_page) << name;
    EXPECT_TRUE(notice.notice) << name;
    // A notice has an empty run, so code that takes entries from the table must look at that
    // before calling it.
    EXPECT_FALSE(notice.run) << name;
  }
}

TEST(CommandTable, WhichWindowMayCallWhat) {
  // Script in a wallpaper page must not open tabs or change the choice (which
  // turns start at login on); a window of any other label calls nothing.
  const auto table = command_table();
  struct Case {
    const char* label;
    bool wall_data, apply_wallpaper, open_site, close_settings;
  };
  // Labels are matched exactly and by case: "Settings" and "settings-1" get none of the settings
  // window's rights, and "wall" without a number gets none of a wallpaper's. The number may have
  // more than one digit, as in "wall-12".
  for (const Case& c : std::vector<Case>{{"settings", true, true, true, true},
                                         {"wall-0", true, false, false, false},
                                         {"wall-12", true, false, false, false},
                                         {"", false, false, false, false},
                                         {"main", false, false, false, false},
                                         {"Settings", false, false, false, false},
                                         {"wall", false, false, false, false},
                                         {"settings-1", false, false, false, false}}) {
    for (const auto& [name, allowed] :
         {std::pair{"wall_data", c.wall_data}, std::pair{"apply_wallpaper", c.apply_wallpaper},
          std::pair{"open_site", c.open_site}, std::pair{"close_settings", c.close_settings}}) {
      const Status checked = check_caller(command(table, name), c.label);
      EXPECT_EQ(checked.has_value(), allowed) << name << " from \"" << c.label << '"';
      if (!checked) {
        EXPECT_EQ(checked.error(),
                  "command `" + std::string(name) + "` is not allowed in this window");
      }
    }
  }
  // The rate may be tuned between 1 and 6 a minute without touching the tests, as the burst test
  // reads it from the table.
  EXPECT_GT(command(table, "open_site").max_per_minute, 0u);
  EXPECT_LE(command(table, "open_site").max_per_minute, 6u);
}

class Commands : public test::CoreTest {
 protected:
  // Goes straight to the command's run, past the label check, the argument check and the rate
  // limit that stand before it in real use.
  CommandResult call(const std::string& name, const Json& args) {
    return command(table, name).run(shell, args);
  }
  // Kept as a member so that the references command() returns stay valid for the whole test.
  const std::vector<Command> table = command_table();
};

TEST_F(Commands, CloseSettingsClosesOnlyTheSettingsWindow) {
  install();
  show_settings_window(shell);
  // A second window, there to show that closing goes by label and leaves the others open.
  WindowOptions wall;
  wall.label = "wall-0";
  ASSERT_TRUE(shell.create_window(wall));
  const CommandResult closed = call("close_settings", Json::object());
  ASSERT_TRUE(closed) << closed.error();
  EXPECT_FALSE(closed->has_value());
  EXPECT_EQ(shell.window_labels(), std::vector<std::string>{"wall-0"});
  // With the window gone, the same call gives an error rather than quietly succeeding.
  EXPECT_FALSE(call("close_settings", Json::object())) << "no window left to close";
}

TEST_F(Commands, OpenSiteAnswersWithNoValue) {
  const CommandResult ok = call("open_site", {{"path", "/en/"}});
  ASSERT_TRUE(ok);
  EXPECT_FALSE(ok->has_value());
  const CommandResult bad = call("open_site", {{"path", "en/"}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "bad path");
}

// A page's burst of site openings, all arriving before the UI thread gets to
// any: only the rate's few open a browser tab, the rest are refused at once.
TEST_F(Commands, AnOpenSiteBurstOpensOnlyTheRate) {
  // The runner reaches the UI thread through this function. As open_site is a ui_queue command,
  // its accepted calls wait in the shell until run_posted.
  CommandRunner runner([this](std::function<void()> task) { return shell.post(std::move(task)); });
  runner.set_commands(shell, table);
  // The callbacks hold these by reference and some run only in run_posted, so both counters must
  // live past that call.
  std::size_t answered = 0, refused = 0;
  for (int i = 0; i < 50; ++i) {
    runner.dispatch("settings", "open_site", Json{{"path", "/en/"}}, [&](CommandResult result) {
      ++answered;
      if (!result) ++refused;
    });
  }
  shell.run_posted();
  const auto rate = command(table, "open_site").max_per_minute;
  // With a rate of 6, say, 6 addresses are opened and 44 calls refused, yet all 50 are answered: a
  // refused call gets its reply too, so a page is not left waiting.
  EXPECT_EQ(shell.opened_urls().size(), rate);
  EXPECT_EQ(answered, 50u);
  EXPECT_EQ(refused, 50u - rate);
}

TEST_F(Commands, WallDataAnswersFromTheCacheFolder) {
  // The command's path is relative to the "wall" folder inside the cache: "cloud/de_mirage.json"
  // must lead to this file.
  const auto file = shell.cache_folder() / "wall" / "cloud" / "de_mirage.json";
  std::filesystem::create_directories(file.parent_path());
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // command reads it.
  std::ofstream(file) << R"({"points":[1,2,3]})";
  const CommandResult value = call("wall_data", {{"path", "cloud/de_mirage.json"}});
  ASSERT_TRUE(value) << value.error();
  // One star takes the value out of the result, the other out of the optional. Comparing parsed
  // JSON keeps spacing and key order out of it.
  EXPECT_EQ(**value, Json::parse(R"({"points":[1,2,3]})"));
}

TEST_F(Commands, WallDataErrors) {
  // A step up out of the folder is refused, and the error repeats the path as it was asked for.
  const CommandResult bad = call("wall_data", {{"path", "../index.json"}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "bad path: ../index.json");

  // The next path is a good one, so the error seen is the cache folder's, passed on as it is.
  shell.cache_error = "no cache folder";
  const CommandResult no_cache = call("wall_data", {{"path", "index.json"}});
  ASSERT_FALSE(no_cache);
  EXPECT_EQ(no_cache.error(), "no cache folder");
}

TEST_F(Commands, UncheckedArgumentsGiveAnErrorNotAnException) {
  // The shell checks arguments first; a run handed bad ones still must not throw.
  for (const auto& [name, args] : std::vector<std::pair<std::string, Json>>{
           {"wall_data", Json::object()},
           {"open_site", {{"path", 5}}},
           {"apply_wallpaper", {{"sid", "1"}, {"map", "de_nuke"}}}}) {
    // Declared outside the macro so that the answer can still be checked after the call.
    CommandResult result;
    EXPECT_NO_THROW(result = call(name, args)) << name;
    EXPECT_FALSE(result) << name;
  }
}

}  // namespace
}  // namespace eg
