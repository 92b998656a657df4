// Start at login through the Run key of the test's own (throw-away) prefix.
#include "platform/windows/autostart_entry.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <vector>

namespace eg::win32 {
namespace {

// "yes", "no" or the error, so that a failed expectation says which.
std::string answer(const Result<bool>& enabled) {
  // Comparing text keeps three outcomes apart: a read error equals neither "yes" nor "no", so it
  // cannot pass for "not enabled". The tests write answer(false) for the expected side, since a
  // plain bool converts to the result type.
  return enabled ? (*enabled ? "yes" : "no") : "error: " + enabled.error();
}

// The first token is the text between the quotes or, without quotes, what stands before the first
// space. It must equal the whole program path, ignoring case, so "emberglow.exe.old" and the same
// file name in another folder do not match. Leading spaces are skipped.
TEST(RunValue, NamesTheProgramOnlyByItsWholeFirstToken) {
  const std::wstring program = L"C:\\Program Files\\EMBERGLOW\\emberglow.exe";
  struct Case {
    std::wstring command;
    bool names;
  };
  const Case cases[] = {
      {L"\"C:\\Program Files\\EMBERGLOW\\emberglow.exe\" --autostart", true},
      {L"\"c:\\program files\\emberglow\\EMBERGLOW.EXE\" --autostart", true},
      {L"  \"C:\\Program Files\\EMBERGLOW\\emberglow.exe\"", true},
      {L"C:\\Program Files\\EMBERGLOW\\emberglow.exe --autostart",
       false},  // unquoted: "C:\Program"
      {L"\"C:\\Program Files\\EMBERGLOW\\emberglow.exe.old\" --autostart", false},
      {L"\"C:\\Other\\emberglow.exe\" --autostart", false},
      {L"\"C:\\Program Files\\EMBERGLOW\\emberglow.exe", false},  // no closing quote
      {L"", false},
  };
  for (const auto& c : cases) {
    // The message copies the wide text character by character, which is enough because the cases
    // are plain ASCII.
    EXPECT_EQ(command_names_program(c.command, program), c.names)
        << std::string(c.command.begin(), c.command.end());
  }
  // An unquoted command can match when the path has no space: the first token here is the full
  // "C:\EG\emberglow.exe".
  EXPECT_TRUE(
      command_names_program(L"C:\\EG\\emberglow.exe --autostart", L"C:\\EG\\emberglow.exe"));
}

TEST(RunValue, QuotesThePathAndTheArgumentsThatNeedIt) {
  const AutostartEntry entry{L"EMBERGLOW",
                             L"C:\\Program Files\\EMBERGLOW\\emberglow.exe",
                             {"--autostart", "two words", "say \"hi\""}};
  // "--autostart" stays bare, "two words" is quoted for its space, and the quotes inside the last
  // argument get a backslash, so that splitting the line again gives the same three arguments.
  EXPECT_EQ(command_line_of(entry),
            L"\"C:\\Program Files\\EMBERGLOW\\emberglow.exe\" --autostart \"two words\" "
            L"\"say \\\"hi\\\"\"");
}

// Each test works on real values of the current user's registry. The Run value holds the command
// line and a second value of the same name holds Task Manager's switch; autostart_enabled is
// judged against both. The helpers write and read these values directly, so the functions under
// test are not checked by means of themselves.
class StartAtLogin : public ::testing::Test {
 protected:
  void SetUp() override {
    auto own = own_autostart_entry(value_name, {"--autostart"});
    ASSERT_TRUE(own) << own.error();
    entry = *own;
    // The result is ignored because the value is normally not there yet.
    RegDeleteKeyValueW(HKEY_CURRENT_USER, run_key, entry.value_name.c_str());
  }
  void TearDown() override {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, run_key, entry.value_name.c_str());
    RegDeleteKeyValueW(HKEY_CURRENT_USER, startup_approved_key, entry.value_name.c_str());
  }
  void set_flag(const std::vector<unsigned char>& flag) {
    // Deleting first lets an empty flag stand for "no switch value at all", which differs from a
    // value of zero length.
    RegDeleteKeyValueW(HKEY_CURRENT_USER, startup_approved_key, entry.value_name.c_str());
    if (flag.empty()) return;
    // A failed ASSERT in a helper returns from the helper only; the calling test is marked as
    // failed but runs on.
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, startup_approved_key, entry.value_name.c_str(),
                              REG_BINARY, flag.data(), static_cast<DWORD>(flag.size())),
              ERROR_SUCCESS);
  }
  std::vector<unsigned char> flag() {
    std::vector<unsigned char> bytes(64);
    // The size goes in as the room in the buffer and comes back as the bytes read, to which the
    // vector is then cut. A missing value gives an empty vector, the same form set_flag takes for
    // "no switch".
    DWORD size = static_cast<DWORD>(bytes.size());
    if (RegGetValueW(HKEY_CURRENT_USER, startup_approved_key, entry.value_name.c_str(),
                     RRF_RT_REG_BINARY, nullptr, bytes.data(), &size) != ERROR_SUCCESS)
      return {};
    bytes.resize(size);
    return bytes;
  }
  void write(DWORD type, const void* data, DWORD bytes) {
    ASSERT_EQ(
        RegSetKeyValueW(HKEY_CURRENT_USER, run_key, entry.value_name.c_str(), type, data, bytes),
        ERROR_SUCCESS);
  }
  std::wstring read() {
    wchar_t text[1024] = {};
    // The call counts in bytes, not characters, so this is the size of the whole array.
    DWORD bytes = sizeof text;
    if (RegGetValueW(HKEY_CURRENT_USER, run_key, entry.value_name.c_str(), RRF_RT_REG_SZ, nullptr,
                     text, &bytes) != ERROR_SUCCESS) {
      return L"<none>";
    }
    return text;
  }

  // The process id keeps test programs that run at the same time off each other's values. Being a
  // member initialiser, it is ready before SetUp uses it.
  std::string value_name = "EMBERGLOW test " + std::to_string(GetCurrentProcessId());
  AutostartEntry entry;
};

TEST_F(StartAtLogin, EnableWritesTheQuotedOwnPathAndDisableRemovesIt) {
  EXPECT_EQ(answer(autostart_enabled(entry)), answer(false));
  ASSERT_TRUE(enable_autostart(entry));
  EXPECT_EQ(read(), L"\"" + entry.program + L"\" --autostart");
  EXPECT_EQ(answer(autostart_enabled(entry)), answer(true));
  ASSERT_TRUE(enable_autostart(entry)) << "enabling twice is harmless";
  ASSERT_TRUE(disable_autostart(entry));
  EXPECT_EQ(read(), L"<none>");
  EXPECT_EQ(answer(autostart_enabled(entry)), answer(false));
  EXPECT_TRUE(disable_autostart(entry)) << "disabling what is not there is no error";
}

TEST_F(StartAtLogin, AValueThatDoesNotStartThisProgramIsNotEnabled) {
  struct Case {
    const char* name;
    DWORD type;
    std::wstring text;
    bool enabled;
  };
  // Only the program decides: the entry without arguments still counts as enabled, while another
  // copy's path with the right argument does not.
  const Case cases[] = {
      {"another copy", REG_SZ, L"\"C:\\Old\\emberglow.exe\" --autostart", false},
      {"empty", REG_SZ, L"", false},
      {"this program, no arguments", REG_SZ, L"\"" + entry.program + L"\"", true},
      {"expandable text", REG_EXPAND_SZ, L"\"" + entry.program + L"\" --autostart", true},
  };
  for (const auto& c : cases) {
    // Registry text is stored with its terminating null and measured in bytes, so even the empty
    // text is written as one wchar_t.
    write(c.type, c.text.c_str(), static_cast<DWORD>((c.text.size() + 1) * sizeof(wchar_t)));
    EXPECT_EQ(answer(autostart_enabled(entry)), answer(c.enabled)) << c.name;
  }
  const DWORD number = 1;
  // A value of the wrong type must read as "no" and not as an error.
  write(REG_DWORD, &number, sizeof number);
  EXPECT_EQ(answer(autostart_enabled(entry)), answer(false)) << "a number";
  // Enabling replaces a stale entry with this program's.
  ASSERT_TRUE(enable_autostart(entry));
  EXPECT_EQ(answer(autostart_enabled(entry)), answer(true));
}

// Task Manager's switch: the check mark shows on only when the Run value names
// this program and the switch (if any) is not off; enabling turns it back on.
TEST_F(StartAtLogin, TaskManagersSwitchDecidesAndEnablingTurnsItOn) {
  const std::vector<unsigned char> on(12, 0),
      off_time = {0x03, 0, 0, 0, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x01};
  std::vector<unsigned char> on_flag = on;
  on_flag[0] = 0x02;
  struct Case {
    const char* name;
    std::vector<unsigned char> flag;
    bool enabled;
  };
  const Case cases[] = {
      {"no switch", {}, true},
      {"switched on", on_flag, true},
      {"switched on, other form", {0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
      {"switched off", off_time, false},
      {"switched off, other form", {0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
  };
  for (const auto& c : cases) {
    // The order matters: the Run value left by the previous case goes first, then the switch is
    // set, so the next check shows that a switch alone, even one that is on, does not enable
    // anything.
    ASSERT_TRUE(disable_autostart(entry));
    set_flag(c.flag);
    EXPECT_EQ(answer(autostart_enabled(entry)), answer(false)) << c.name << ": no Run value";
    ASSERT_TRUE(enable_autostart(entry)) << c.name;
    EXPECT_EQ(answer(autostart_enabled(entry)), answer(true)) << c.name;
    EXPECT_FALSE(approval_disables(flag())) << c.name;
    // A switch that is already on must come through enabling byte for byte, and a missing one must
    // not be created. One that was off has to change, so its bytes are not compared.
    if (c.flag.empty() || !approval_disables(c.flag)) {
      EXPECT_EQ(flag(), c.flag) << c.name << ": a switch that is on is left as it is";
    }
    // Switched off from Task Manager after enabling.
    set_flag(off_time);
    // The Run value is still in place here, so the "no" comes from the switch alone.
    EXPECT_EQ(answer(autostart_enabled(entry)), answer(false)) << c.name;
  }
  // The last case left the switch off, and that is the state the check after this call expects to
  // find again.
  ASSERT_TRUE(disable_autostart(entry));
  EXPECT_EQ(read(), L"<none>");
  EXPECT_TRUE(approval_disables(flag())) << "turning off leaves Task Manager's switch alone";
  EXPECT_TRUE(approval_disables(std::vector<unsigned char>{0x01}));
  // No flag at all does not disable, in line with the "no switch" case above.
  EXPECT_FALSE(approval_disables(std::vector<unsigned char>{}));
}

}  // namespace
}  // namespace eg::win32
