// The settings store: reading a table of files, the written form, saving.
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "base/files.h"
#include "lib/settings.h"
#include "settings/folder_shell.h"
#include "settings/temp_folder.h"

namespace eg {
namespace {

using testing::FolderShell;
using testing::TempFolder;

// Checks the settings store with real files in temporary folders and with its text form in memory.
// Two tables of named cases feed one reading test, which writes a text and compares the record
// loaded from it; a third table compares written text byte for byte and parses it back. The plain
// tests cover missing files, replacement, failed writes and the folder a shell supplies. Expected
// records come from record and still, and defaults stands for an absent, empty or rejected file.
std::string file_text(const std::filesystem::path& file) {
  // No test expects this marker, so a missing file shows up as a readable mismatch.
  return read_whole_file(file).value_or("<unreadable>");
}

// Makes the parent folders first, so tests can name nested paths. A failed ASSERT leaves only this
// helper: the calling test is marked failed but runs on.
void put_file(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  ASSERT_TRUE(write_whole_file(file, text));
}

// The arguments follow the field order of Settings, with {} for an absent text; the final false is
// still, which the helper below switches on.
Settings record(std::optional<std::string> sid, std::optional<std::string> map, std::uint8_t speed,
                std::optional<std::string> lang, bool paused) {
  return Settings{std::move(sid), std::move(map), speed, std::move(lang), paused, false};
}

// Works on its own copy, so a shared record such as defaults is not altered.
Settings still(Settings settings) {
  settings.still = true;
  return settings;
}

// ---- reading ----

struct ReadCase {
  // Becomes part of the test's name, so it must be unique within its table and use only letters,
  // digits and underscores.
  const char* name;
  // A std::string, not a C string, because the trailing_nul case needs a zero byte inside the
  // text.
  std::string text;
  Settings expected;
};

// Lets a failure show the case's name; gtest would otherwise dump the struct's raw bytes. It is
// found through the namespace of ReadCase and has to stay there.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ReadSettings : public ::testing::TestWithParam<ReadCase> {};

// One bad value discards the whole file. In {"sid": "7", "speed": 300} the speed exceeds 255, so
// the sid is lost too. The spelling counts as well as the value: 2.0, 2e0 and -0 are refused
// although they equal whole numbers in range.
TEST_P(ReadSettings, GivesTheRecordOrTheDefaults) {
  const auto& c = GetParam();
  TempFolder folder;
  const auto file = folder.path() / "config.json";
  put_file(file, c.text);

  EXPECT_EQ(load_settings_file(file), c.expected);
  EXPECT_EQ(file_text(file), c.text) << "reading must leave the file untouched";
}

// Cases that leave keys out spell these values in full: pro_without_map gives only a sid and
// expects speed 2, no other texts and paused false.
const Settings defaults{};

INSTANTIATE_TEST_SUITE_P(
    Accepted, ReadSettings,
    ::testing::Values(
        ReadCase{"empty_file", "", defaults}, ReadCase{"only_white_space", " \t\r\n ", defaults},
        ReadCase{"empty_object", "{}", defaults},
        ReadCase{"only_speed", R"({"speed": 5})", record({}, {}, 5, {}, false)},
        ReadCase{"full_record",
                 "\r\n\t{\"sid\": \"76561198\", \"map\": \"de_mirage\", \"speed\": 4, "
                 "\"lang\": \"zh-tw\", \"paused\": true}\n ",
                 record("76561198", "de_mirage", 4, "zh-tw", true)},
        ReadCase{"pro_without_map", R"({"sid": "42"})", record("42", {}, 2, {}, false)},
        ReadCase{"nulls_are_absent_texts", R"({"sid": null, "map": null, "lang": null})", defaults},
        ReadCase{"speed_range_ends_taken_unchanged", R"({"speed": 0})",
                 record({}, {}, 0, {}, false)},
        ReadCase{"speed_255", R"({"speed": 255})", record({}, {}, 255, {}, false)},
        ReadCase{"unknown_lang_kept", R"({"lang": "fr"})", record({}, {}, 2, "fr", false)},
        ReadCase{"escapes_decoded", R"({"sid": "a\"b\\c\u00e9\n", "map": "\ud83d\ude00"})",
                 record("a\"b\\c\xC3\xA9\n", "\xF0\x9F\x98\x80", 2, {}, false)},
        ReadCase{"texts_not_checked", R"({"sid": "not digits", "map": "../x"})",
                 record("not digits", "../x", 2, {}, false)},
        ReadCase{"still_asked", R"({"sid": "7", "still": true})",
                 still(record("7", {}, 2, {}, false))},
        ReadCase{"still_false", R"({"still": false})", defaults},
        ReadCase{"other_keys_skipped",
                 R"({"theme": "dark", "n": 1.5, "deep": {"speed": null, "a": [1, {"sid": 3}]},
                     "list": [], "speed": 7})",
                 record({}, {}, 7, {}, false)}),
    [](const auto& info) { return std::string(info.param.name); });

// Every rejected file carries a pro, so a partial use of it would show.
INSTANTIATE_TEST_SUITE_P(
    Rejected, ReadSettings,
    ::testing::Values(
        ReadCase{"speed_above_255", R"({"sid": "7", "speed": 300})", defaults},
        ReadCase{"speed_negative", R"({"sid": "7", "speed": -1})", defaults},
        ReadCase{"speed_minus_zero", R"({"sid": "7", "speed": -0})", defaults},
        ReadCase{"speed_fraction", R"({"sid": "7", "speed": 2.5})", defaults},
        ReadCase{"speed_whole_fraction", R"({"sid": "7", "speed": 2.0})", defaults},
        ReadCase{"speed_exponent", R"({"sid": "7", "speed": 2e0})", defaults},
        ReadCase{"speed_huge", R"({"sid": "7", "speed": 18446744073709551616})", defaults},
        ReadCase{"speed_null", R"({"sid": "7", "speed": null})", defaults},
        ReadCase{"speed_text", R"({"sid": "7", "speed": "2"})", defaults},
        ReadCase{"speed_bool", R"({"sid": "7", "speed": true})", defaults},
        ReadCase{"paused_null", R"({"sid": "7", "paused": null})", defaults},
        ReadCase{"paused_number", R"({"sid": "7", "paused": 0})", defaults},
        ReadCase{"paused_text", R"({"sid": "7", "paused": "true"})", defaults},
        ReadCase{"still_null", R"({"sid": "7", "still": null})", defaults},
        ReadCase{"still_number", R"({"sid": "7", "still": 1})", defaults},
        ReadCase{"sid_number", R"({"sid": 7})", defaults},
        ReadCase{"map_array", R"({"sid": "7", "map": ["de_dust2"]})", defaults},
        ReadCase{"lang_object", R"({"sid": "7", "lang": {}})", defaults},
        ReadCase{"repeated_key", R"({"sid": "a", "sid": "b"})", defaults},
        ReadCase{"repeated_same_value", R"({"sid": "7", "speed": 3, "speed": 3})", defaults},
        ReadCase{"repeated_other_key", R"({"sid": "7", "x": 1, "x": 1})", defaults},
        ReadCase{"second_object", R"({"sid": "7"} {"speed": 3})", defaults},
        ReadCase{"trailing_text", R"({"sid": "7"}x)", defaults},
        ReadCase{"trailing_comma", R"({"sid": "7"},)", defaults},
        ReadCase{"trailing_nul", std::string(R"({"sid": "7"})") + '\0', defaults},
        ReadCase{"byte_order_mark", "\xEF\xBB\xBF{\"sid\": \"7\"}", defaults},
        ReadCase{"cut_short", R"({"sid": "7", "map": "de_)", defaults},
        ReadCase{"comment", "{\"sid\": \"7\" /* pro */}", defaults},
        ReadCase{"invalid_utf8", "{\"sid\": \"7\", \"map\": \"\xFF\"}", defaults},
        ReadCase{"array", R"([{"sid": "7"}])", defaults}, ReadCase{"text", R"("7")", defaults},
        ReadCase{"null", "null", defaults}),
    [](const auto& info) { return std::string(info.param.name); });

// A missing file, a missing parent folder and a folder in the file's place all end like an empty
// file, with no error for the caller.
TEST(ReadSettingsFile, MissingFileOrFolderGivesDefaults) {
  TempFolder folder;
  EXPECT_EQ(load_settings_file(folder.path() / "config.json"), defaults);
  EXPECT_EQ(load_settings_file(folder.path() / "no" / "config.json"), defaults);
  EXPECT_EQ(load_settings_file(folder.path()), defaults) << "a folder is not a file";
}

// ---- writing ----

struct TextCase {
  const char* name;
  Settings settings;
  // The exact bytes, with no line break after the closing brace.
  std::string text;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class SettingsText : public ::testing::TestWithParam<TextCase> {};

TEST_P(SettingsText, IsTheFixedForm) {
  const auto& c = GetParam();
  EXPECT_EQ(settings_text(c.settings), c.text);
  // An empty optional never equals a record, so this also fails if the parser refuses the store's
  // own output.
  EXPECT_EQ(parse_settings(c.text), c.settings) << "the written form reads back";
}

INSTANTIATE_TEST_SUITE_P(
    Forms, SettingsText,
    ::testing::Values(
        TextCase{"paused_before_any_choice", record({}, {}, 2, {}, true),
                 "{\n  \"sid\": null,\n  \"map\": null,\n  \"speed\": 2,\n  \"lang\": null,\n"
                 "  \"paused\": true\n}"},
        TextCase{"full_choice", record("76561198", "de_mirage", 8, "fr", false),
                 "{\n  \"sid\": \"76561198\",\n  \"map\": \"de_mirage\",\n  \"speed\": 8,\n"
                 "  \"lang\": \"fr\",\n  \"paused\": false\n}"},
        TextCase{"escaped_texts", record("a\"b\\c", "\t\x01", 0, "\xC3\xA9", false),
                 "{\n  \"sid\": \"a\\\"b\\\\c\",\n  \"map\": \"\\t\\u0001\",\n  \"speed\": 0,\n"
                 "  \"lang\": \"\xC3\xA9\",\n  \"paused\": false\n}"},
        TextCase{"largest_speed", record("1", {}, 255, {}, false),
                 "{\n  \"sid\": \"1\",\n  \"map\": null,\n  \"speed\": 255,\n  \"lang\": null,\n"
                 "  \"paused\": false\n}"},
        TextCase{"still_last_and_only_when_asked", still(record("1", {}, 2, {}, false)),
                 "{\n  \"sid\": \"1\",\n  \"map\": null,\n  \"speed\": 2,\n  \"lang\": null,\n"
                 "  \"paused\": false,\n  \"still\": true\n}"}),
    [](const auto& info) { return std::string(info.param.name); });

// The byte FF cannot occur in UTF-8, and the invalid_utf8 case shows that a file holding it is
// rejected whole. Saving therefore puts U+FFFD, bytes EF BF BD, in its place: that text is
// altered, but the other settings survive.
TEST(SettingsText, TextThatIsNotUtf8StillSaves) {
  const auto text = settings_text(record("\xFF", {}, 2, {}, false));
  const auto back = parse_settings(text);
  // Must stop the test on failure, because the next line looks inside the optional.
  ASSERT_TRUE(back.has_value()) << text;
  EXPECT_EQ(back->sid, "\xEF\xBF\xBD");
}

TEST(SaveSettingsFile, CreatesFoldersAndReplacesTheFileWholly) {
  TempFolder folder;
  // Neither a nor b exists yet, so the first save has to create both.
  const auto file = folder.path() / "a" / "b" / "config.json";
  const auto first = record("1", "de_nuke", 3, "fr", true);
  save_settings_file(file, first);
  EXPECT_EQ(file_text(file), settings_text(first));

  // An old file with other keys and more bytes than the new text.
  put_file(file, R"({"theme": "dark", "sid": "123456789012345678901234567890", "speed": 9})");
  const auto second = record({}, {}, 2, {}, false);
  save_settings_file(file, second);
  // The save replaces and does not merge: "theme" is gone. Leftover bytes of the longer old text
  // would also show here, and would make the next load fall back to defaults.
  EXPECT_EQ(file_text(file), settings_text(second));
  EXPECT_EQ(load_settings_file(file), second);

  // The lambda is called on the spot, so names holds the list itself. Comparing the whole list
  // catches a leftover file of any name.
  const auto names = [&] {
    std::vector<std::string> list;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
      list.push_back(entry.path().filename().string());
    return list;
  }();
  EXPECT_EQ(names, std::vector<std::string>{"config.json"}) << "no temporary file stays behind";
}

TEST(SaveSettingsFile, FailedWriteKeepsTheOldFile) {
  TempFolder folder;
  const auto file = folder.path() / "config.json";
  const std::string old_text = R"({"sid": "7", "map": "de_inferno"})";
  put_file(file, old_text);
#ifdef _WIN32
  GTEST_SKIP() << "no per-process file size limit to cut the write with";
#else
  // Writes beyond 8 bytes fail (EFBIG) while the limit holds.
  struct rlimit before {};
  // Kept so the limit can be put back after the save.
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  // By default SIGXFSZ ends the process; when it is ignored, the write returns an error that the
  // store can handle.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = before;
  // Only the soft limit drops. An unprivileged process may raise that again up to the hard limit,
  // but could not undo a lowered hard one.
  small.rlim_cur = 8;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // The limit covers every file the process writes, so nothing but this save runs under it.
  save_settings_file(file, record("8", "de_anubis", 2, {}, false));
  // The limit goes back before the signal handler, so no write can meet the small limit with the
  // deadly default in force. Both are restored before the checks, which may themselves write
  // output.
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, old_handler);

  // The old bytes survive only if the new text is completed elsewhere before it takes the file's
  // place.
  EXPECT_EQ(file_text(file), old_text);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"config.json"}) << "the cut temporary file is gone";
#endif
}

// The parent is an ordinary file, so no folder can be made there. Saving returns nothing, so the
// caller is not told; an exception would fail this test.
TEST(SaveSettingsFile, FolderThatCannotBeMadeIsIgnored) {
  TempFolder folder;
  put_file(folder.path() / "plain", "a file where a folder should be");
  const auto file = folder.path() / "plain" / "config.json";
  save_settings_file(file, record("8", {}, 2, {}, false));
  // A path that runs through an ordinary file counts as not found here, so exists gives false and
  // does not throw.
  EXPECT_FALSE(std::filesystem::exists(file));
}

// ---- through the shell ----

TEST(SettingsThroughShell, LiveInTheConfigFolder) {
  TempFolder folder;
  FolderShell shell;
  // Only names the folder; the first save is what creates it.
  shell.config_folder = folder.path() / "app.emberglow.desktop";
  EXPECT_EQ(config_path(shell), folder.path() / "app.emberglow.desktop" / "config.json");

  EXPECT_EQ(load_settings(shell), defaults);
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "app.emberglow.desktop"))
      << "loading never writes";

  const auto choice = record("76561198", "de_ancient", 1, {}, false);
  save_settings(shell, choice);
  // Reading the choice back also proves that the save made the missing folder.
  EXPECT_EQ(load_settings(shell), choice);
}

TEST(SettingsThroughShell, NoConfigFolderMeansDefaultsAndNoWrite) {
  FolderShell shell;  // config_dir fails
  // No path at all, rather than a bare config.json that would land in the working directory.
  EXPECT_EQ(config_path(shell), std::nullopt);
  EXPECT_EQ(load_settings(shell), defaults);
  save_settings(shell, record("1", "de_nuke", 2, {}, false));  // must simply return
  // Still the defaults: the refused choice is not kept in memory either.
  EXPECT_EQ(load_settings(shell), defaults);
}

}  // namespace
}  // namespace eg
