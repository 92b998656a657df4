// The preferred UI language: the list reader and the real query under Wine.
#include "platform/windows/ui_language.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <regex>
#include <string>

#include "lib/language.h"
#include "lib/settings.h"

namespace eg::win32 {
namespace {

using namespace std::string_literals;

TEST(FirstLanguageName, TakesTheFirstWellFormedName) {
  // The s suffix builds each std::wstring with its full literal length, so the nulls between and
  // after the names reach the reader. A conversion from a bare wide literal would stop at the
  // first null, and the multi-name cases would shrink to one name.
  const struct {
    const char* description;
    std::wstring names;
    std::optional<std::string> first;
  } cases[] = {
      {"two names", L"zh-TW\0en-US\0\0"s, "zh-TW"},
      {"only the first counts", L"de-DE\0zh-TW\0\0"s, "de-DE"},
      {"no terminator", L"en-GB"s, "en-GB"},
      {"empty list", L""s, std::nullopt},
      {"only terminators", L"\0\0"s, std::nullopt},
      {"empty first name skipped", L"\0ja-JP\0\0"s, "ja-JP"},
      {"lone high surrogate skipped", L"x\xD800y\0fr-FR\0\0"s, "fr-FR"},
      {"lone low surrogate skipped", L"\xDC00\0pt-BR\0\0"s, "pt-BR"},
      {"nothing well-formed", L"\xD800\0\xDFFF\0\0"s, std::nullopt},
      {"non-ASCII kept as UTF-8", L"x-\x00E9\0\0"s, "x-\xC3\xA9"},
      {"surrogate pair kept", L"x-\xD83D\xDE00\0\0"s, "x-\xF0\x9F\x98\x80"},
  };
  // An absent result equals only nullopt, so a reader that returned an empty string for a list
  // without a usable name would fail here.
  for (const auto& c : cases) EXPECT_EQ(first_language_name(c.names), c.first) << c.description;
}

// The session's locale decides Wine's answer; the test registration says
// which name and which language code to expect.
TEST(PreferredUiLanguage, FollowsTheSessionLocale) {
  const std::optional<std::string> name = preferred_ui_language();
  ASSERT_TRUE(name.has_value());
  // regex_match must cover the whole name: in en-US, "en" matches the first part and "-US" one
  // repetition of the second.
  EXPECT_TRUE(std::regex_match(*name, std::regex("[a-z]{2,3}(-[A-Za-z0-9]{2,8})*"))) << *name;
  // Without the variable the exact name goes unchecked, so the test can also run under a locale it
  // was not told about.
  if (const char* expected = std::getenv("EG_EXPECTED_UI_LANGUAGE")) {
    EXPECT_EQ(*name, expected);
  }
  if (const char* expected = std::getenv("EG_EXPECTED_LANGUAGE_CODE")) {
    EXPECT_EQ(ui_language(Settings{}, name), expected);
    Settings with_override;
    with_override.lang = "ZH-TW";
    // The override keeps its upper case; it is not folded into a language code as the system's
    // name is.
    EXPECT_EQ(ui_language(with_override, name), "ZH-TW") << "an override wins unchanged";
  }
}

}  // namespace
}  // namespace eg::win32
