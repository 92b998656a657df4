// The opener hands only https addresses to the shell.
#include "platform/windows/url_opener.h"

#include <gtest/gtest.h>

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
  EXPECT_EQ(opened.error(), "not an https address: file:///C:/Windows/System32/calc.exe");
}

}  // namespace
}  // namespace eg::win32
