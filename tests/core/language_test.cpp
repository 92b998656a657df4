// Language choice from settings and system, the native texts, page folders.
#include <gtest/gtest.h>

#include "lib/language.h"
#include "lib/site.h"

namespace eg {
namespace {

// Checks how a language code is chosen and what the code then selects. Each table row goes through
// ui_language, and the resulting code is fed to tray_texts, so one row covers both the choice and
// its visible effect. The later tests take the two lookups alone: exact lower-case codes pick a
// Chinese text set or page folder, and the other codes tried fall back to English. The last test
// covers the host name that one tray text shows.
struct LanguageRow {
  std::optional<std::string> system;
  std::optional<std::string> lang;
  std::string code;
  std::string quit_text;  // names the text set
};

const std::string english_quit = "Quit EMBERGLOW";
const std::string simplified_quit = "退出 EMBERGLOW";
const std::string traditional_quit = "結束 EMBERGLOW";

class LanguageTable : public testing::TestWithParam<LanguageRow> {};

TEST_P(LanguageTable, CodeAndTexts) {
  // The quit text stands for the whole set here, since it differs in all three languages; the full
  // sets are compared in TrayTexts below.
  const LanguageRow& row = GetParam();
  Settings settings;
  settings.lang = row.lang;
  const std::string code = ui_language(settings, row.system);
  EXPECT_EQ(code, row.code);
  EXPECT_EQ(tray_texts(code).quit, row.quit_text);
}

// Without an override the region outweighs the script: "zh-Hans-HK" gives "zh-tw" although Hans
// alone gives "zh-cn". An override is returned unchanged, even when it is unknown or empty. So
// "zh-CN" with the override "ZH-TW" yields the code "ZH-TW", which matches no Chinese set by exact
// case and shows English texts.
INSTANTIATE_TEST_SUITE_P(
    SystemAndOverride, LanguageTable,
    testing::Values(LanguageRow{"zh-TW", std::nullopt, "zh-tw", traditional_quit},
                    LanguageRow{"zh-HK", std::nullopt, "zh-tw", traditional_quit},
                    LanguageRow{"zh-MO", std::nullopt, "zh-tw", traditional_quit},
                    LanguageRow{"zh-Hant", std::nullopt, "zh-tw", traditional_quit},
                    LanguageRow{"zh-Hant-TW", std::nullopt, "zh-tw", traditional_quit},
                    LanguageRow{"zh-CN", std::nullopt, "zh-cn", simplified_quit},
                    LanguageRow{"zh-SG", std::nullopt, "zh-cn", simplified_quit},
                    LanguageRow{"zh-Hans", std::nullopt, "zh-cn", simplified_quit},
                    LanguageRow{"zh", std::nullopt, "zh-cn", simplified_quit},
                    LanguageRow{"zh-Hans-HK", std::nullopt, "zh-tw", traditional_quit},
                    LanguageRow{"en-US", std::nullopt, "en", english_quit},
                    LanguageRow{"de-DE", std::nullopt, "en", english_quit},
                    LanguageRow{"ja-JP", std::nullopt, "en", english_quit},
                    LanguageRow{std::nullopt, std::nullopt, "en", english_quit},
                    LanguageRow{"", std::nullopt, "en", english_quit},
                    LanguageRow{"z", std::nullopt, "en", english_quit},
                    // Locale names as Linux environments give them go through the same rule.
                    LanguageRow{"zh_TW.UTF-8", std::nullopt, "zh-tw", traditional_quit},
                    LanguageRow{"zh_CN.UTF-8", std::nullopt, "zh-cn", simplified_quit},
                    LanguageRow{"C", std::nullopt, "en", english_quit},
                    LanguageRow{"zh-TW", "zh-cn", "zh-cn", simplified_quit},
                    LanguageRow{"en-US", "zh-tw", "zh-tw", traditional_quit},
                    LanguageRow{"zh-TW", "fr", "fr", english_quit},
                    LanguageRow{"zh-CN", "ZH-TW", "ZH-TW", english_quit},
                    LanguageRow{"zh-TW", "", "", english_quit}));

TEST(TrayTexts, ExactSetsInEachLanguage) {
  // The "Open" entry contains the host the build was configured with, so the expected texts are
  // put together from it instead of a fixed name.
  const std::string host = site_host();
  const TrayTexts english{"Choose pro and map\u2026", "Pause wallpaper", "Resume wallpaper",
                          "Start at login",           "Open " + host,    "Quit EMBERGLOW",
                          "EMBERGLOW Live Wallpaper", "Still picture"};
  const TrayTexts simplified{"选择选手与地图\u2026", "暂停壁纸",     "继续播放",
                             "开机时自动启动",       "打开 " + host, "退出 EMBERGLOW",
                             "EMBERGLOW 动态壁纸",   "静止画面"};
  const TrayTexts traditional{"選擇選手與地圖\u2026", "暫停桌布",     "繼續播放",
                              "開機時自動啟動",       "開啟 " + host, "結束 EMBERGLOW",
                              "EMBERGLOW 動態桌布",   "靜止畫面"};
  // These codes skip ui_language and go straight to the lookup. A bare "zh" is therefore English
  // here, while as a system language it is first turned into "zh-cn".
  const std::vector<std::pair<std::string, TrayTexts>> rows = {
      {"en", english},    {"zh-cn", simplified}, {"zh-tw", traditional}, {"ZH-TW", english},
      {"zh-TW", english}, {"fr", english},       {"zh", english},        {"", english},
  };
  for (const auto& [code, texts] : rows) EXPECT_EQ(tray_texts(code), texts) << code;
}

TEST(PageLanguage, CodesWithoutAPageShowEnglish) {
  EXPECT_EQ(page_path("en"), "en/wall.html");
  EXPECT_EQ(page_path("zh-cn"), "zh-cn/wall.html");
  EXPECT_EQ(page_path("zh-tw"), "zh-tw/wall.html");
  // The code ends up in a path, so an unknown one such as "../x" must be replaced by "en" and not
  // joined into the result.
  for (const char* code : {"fr", "ZH-TW", "", "../x", "zh"}) {
    EXPECT_EQ(page_path(code), "en/wall.html") << code;
  }
}

TEST(SiteHost, SchemePortAndPathAreDropped) {
  EXPECT_EQ(host_of("https://emberglow.example"), "emberglow.example");
  EXPECT_EQ(host_of("https://127.0.0.1:8443"), "127.0.0.1");
  EXPECT_EQ(host_of("https://site.example/wall/"), "site.example");
  // The colons inside the brackets belong to the IPv6 address; only the one after "]" starts the
  // port, and the brackets stay in the result.
  EXPECT_EQ(host_of("https://[::1]:8443"), "[::1]");
  EXPECT_EQ(site_host(), host_of(EMBERGLOW_SITE_ORIGIN));
  EXPECT_FALSE(site_host().empty());
}

}  // namespace
}  // namespace eg
