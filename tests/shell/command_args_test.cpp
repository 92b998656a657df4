// The shell's command lookup and argument checks, with the program's own table shape.
#include "lib/command_args.h"

#include <gtest/gtest.h>

namespace eg {
namespace {

// Builds the commands that the tests look up by name and check arguments against. Each holds its
// name, its argument names with their types, its mode and a handler. The lookup tests search this
// list directly; CheckArgs first finds a row's command in it, then passes that with the parsed
// arguments to check_args.
std::vector<Command> table() {
  // No test here depends on a handler's answer, so the three commands share one that returns no
  // value.
  auto none = [](Shell&, const Json&) -> CommandResult { return std::nullopt; };
  return {
      {"wall_data", {{"path", ArgType::string}}, CommandMode::blocking, none},
      {"apply_wallpaper",
       {{"sid", ArgType::string}, {"map", ArgType::string}, {"speed", ArgType::u8}},
       CommandMode::async,
       none},
      {"open_site", {{"path", ArgType::string}}, CommandMode::immediate, none},
  };
}

TEST(FindCommand, MatchesNamesByteForByte) {
  const auto commands = table();
  ASSERT_NE(find_command(commands, "apply_wallpaper"), nullptr);
  EXPECT_EQ(find_command(commands, "apply_wallpaper")->mode, CommandMode::async);
  // Near misses: a capital letter, a trailing space, a bare prefix and no name at all.
  for (std::string_view name : {"Wall_data", "wall_data ", "wall", ""}) {
    EXPECT_EQ(find_command(commands, name), nullptr) << name;
  }
  // The explicit length of 10 keeps the NUL after the nine characters of the name; built from the
  // bare literal, the view would stop before it and match.
  EXPECT_EQ(find_command(commands, std::string_view("open_site\0", 10)), nullptr);
}

TEST(FindCommand, UnknownNameErrorNamesTheCommand) {
  EXPECT_EQ(unknown_command_error("plugin:fs|read"), "unknown command `plugin:fs|read`");
}

struct ArgsCase {
  const char* command;
  const char* args;
  const char* error;  // empty: accepted
};

// googletest finds this by argument-dependent lookup and shows a failing row as its command and
// JSON rather than as raw bytes.
void PrintTo(const ArgsCase& c, std::ostream* out) { *out << c.command << ' ' << c.args; }

class CheckArgs : public testing::TestWithParam<ArgsCase> {};

TEST_P(CheckArgs, AcceptsOrGivesTheShellError) {
  const auto commands = table();
  const auto& c = GetParam();
  const auto* command = find_command(commands, c.command);
  ASSERT_NE(command, nullptr);
  // Json::parse throws on malformed text, so each row's args must be valid JSON even where the
  // check is to refuse them.
  const auto result = check_args(*command, Json::parse(c.args));
  if (std::string(c.error).empty()) {
    // The message is built only when the expectation fails, so error() is not read from an
    // accepted result.
    EXPECT_TRUE(result.has_value()) << result.error();
  } else {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
  }
}

// The rows fix the edges of each rule. Unlisted keys are accepted, a missing key and a null one
// give different errors, and arguments that are no object are refused without naming a key. For
// u8, 0 and 255 pass while -1 and 256 do not; 9.0 passes as a whole number but 2.5 does not, and
// 1e300 gets the same range error although it fits no integer type.
INSTANTIATE_TEST_SUITE_P(
    Table, CheckArgs,
    testing::Values(
        ArgsCase{"wall_data", R"({"path":"index.json"})", ""},
        ArgsCase{"wall_data", R"({"path":"index.json","extra":1})", ""},
        ArgsCase{"wall_data", R"({})", "invalid args `path` for command `wall_data`: missing key"},
        ArgsCase{"wall_data", R"({"path":null})",
                 "invalid args `path` for command `wall_data`: expected a string"},
        ArgsCase{"wall_data", R"({"path":7})",
                 "invalid args `path` for command `wall_data`: expected a string"},
        ArgsCase{"wall_data", R"(["index.json"])",
                 "invalid args for command `wall_data`: expected an object"},
        ArgsCase{"wall_data", R"(null)",
                 "invalid args for command `wall_data`: expected an object"},
        ArgsCase{"apply_wallpaper", R"({"sid":"1","map":"de_mirage","speed":0})", ""},
        ArgsCase{"apply_wallpaper", R"({"sid":"1","map":"de_mirage","speed":255})", ""},
        ArgsCase{"apply_wallpaper", R"({"sid":"1","map":"de_mirage","speed":9.0})", ""},
        ArgsCase{"apply_wallpaper", R"({"sid":"1","map":"de_mirage","speed":2.5})",
                 "invalid args `speed` for command `apply_wallpaper`: expected an integer "
                 "from 0 to 255"},
        ArgsCase{"apply_wallpaper", R"({"sid":"1","map":"de_mirage","speed":300})",
                 "invalid args `speed` for command `apply_wallpaper`: expected an integer "
                 "from 0 to 255"},
        ArgsCase{"apply_wallpaper", R"({"sid":"1","map":"de_mirage","speed":256})",
                 "invalid args `speed` for command `apply_wallpaper`: expected an integer "
                 "from 0 to 255"},
        ArgsCase{"apply_wallpaper", R"({"sid":"1","map":"de_mirage","speed":-1})",
                 "invalid args `speed` for command `apply_wallpaper`: expected an integer "
                 "from 0 to 255"},
        ArgsCase{"apply_wallpaper", R"({"sid":"1","map":"de_mirage","speed":"2"})",
                 "invalid args `speed` for command `apply_wallpaper`: expected an integer "
                 "from 0 to 255"},
        ArgsCase{"apply_wallpaper", R"({"sid":"1","map":"de_mirage","speed":true})",
                 "invalid args `speed` for command `apply_wallpaper`: expected an integer "
                 "from 0 to 255"},
        ArgsCase{"apply_wallpaper", R"({"sid":"1","map":"de_mirage","speed":1e300})",
                 "invalid args `speed` for command `apply_wallpaper`: expected an integer "
                 "from 0 to 255"},
        ArgsCase{"apply_wallpaper", R"({"sid":76561198,"map":"de_mirage","speed":2})",
                 "invalid args `sid` for command `apply_wallpaper`: expected a string"},
        ArgsCase{"apply_wallpaper", R"({"sid":"1","speed":2})",
                 "invalid args `map` for command `apply_wallpaper`: missing key"}));

}  // namespace
}  // namespace eg
