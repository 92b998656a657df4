// The opener hands only https addresses to the shell.
#include "platform/windows/url_opener.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace eg::win32 {
namespace {

TEST(Opener, AcceptsOnlyPlainHttpsAddresses) {
  struct Case {
    const char* url;
    bool openable;
  };
  const Case cases[] = {
      {"https://emberglow.example", true},
      {"https://emberglow.example/wall?p=1&m=de_mirage", true},
      {"HTTPS://emberglow.example/", true},
      {"https://localhost:8443/", true},
      {"http://emberglow.example", false},
      {"file:///C:/Windows/System32/calc.exe", false},
      {"javascript:alert(1)", false},
      {"C:\\Windows\\System32\\calc.exe", false},
      {"https://", false},
      {"https:///path", false},
      {"https:emberglow.example", false},
      {" https://emberglow.example", false},
      {"https://emberglow.example/a b", false},
      {"https://emberglow.example/\" --other", false},
      {"https://emberglow.example/\n", false},
      {"https://emberglow.example/\x7f", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_openable_url(c.url), c.openable) << c.url;
}

TEST(Opener, RefusesOtherAddressesWithoutTheShell) {
  const Status opened = open_url("file:///C:/Windows/System32/calc.exe");
  ASSERT_FALSE(opened);
  // The message repeats the refused address in full, so the caller can see what was turned down.
  EXPECT_EQ(opened.error(), "not an https address: file:///C:/Windows/System32/calc.exe");
}

// Wine hands https addresses to its browser helper, which starts the programs
// named under WineBrowser\Browsers: here a script that writes down what it got.
TEST(Opener, HandsAnHttpsAddressToTheBrowserUnchanged) {
  HKEY key = nullptr;
  // The call opens the key or creates it if absent. The assertion ends the test before an unset
  // handle could be used.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\WineBrowser", 0, nullptr, 0,
                            KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The empty wide literal joins with the macro's narrow literal into one wide literal, so the
  // macro must expand to a string literal, not to an expression.
  const std::wstring browser = L"" EG_BROWSER_SCRIPT;
  // The registry wants the size in bytes with the terminating null: a path of 9 characters gives
  // (9 + 1) * 2 = 20.
  RegSetValueExW(key, L"Browsers", 0, REG_SZ, reinterpret_cast<const BYTE*>(browser.c_str()),
                 static_cast<DWORD>((browser.size() + 1) * sizeof(wchar_t)));
  // A log left by an earlier run would satisfy the wait below without the browser having started.
  DeleteFileW(L"" EG_BROWSER_LOG);

  const std::string url = "https://emberglow.example/wall?p=76561198012345678&m=de_mirage";
  const Status opened = open_url(url);
  ASSERT_TRUE(opened) << opened.error();
  std::string line;
  // The browser starts on its own time, so the log is opened afresh up to 100 times, 100 ms apart:
  // about ten seconds at most, and less as soon as a line appears.
  for (int attempt = 0; attempt < 100 && line.empty(); ++attempt) {
    Sleep(100);
    std::ifstream log(EG_BROWSER_LOG);
    std::getline(log, line);
  }
  // The whole address has to match, including the & in the query, which a command line could
  // otherwise split or change.
  EXPECT_EQ(line, url);

  RegDeleteValueW(key, L"Browsers");
  RegCloseKey(key);
}

}  // namespace
}  // namespace eg::win32
