// Language choice and the three sets of native texts.
#include "lib/language.h"

#include <algorithm>
#include <array>

#include "lib/shell.h"
#include "lib/site.h"

namespace eg {

namespace {

// Turns a language code into the texts the program shows and the folder of its page. The code
// comes from the settings' override as written, or else from a system language name reduced to
// "en", "zh-cn" or "zh-tw". Each text function compares that code byte for byte and falls back to
// English, so an override nobody translated still gets usable words. The functions keep no state
// and build their strings anew at each call, so a changed language shows at the next call.
// Lowering touches only A to Z, which leaves the result independent of the locale.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
  });
  return out;
}

// Names that do not begin with "zh" give English, the empty name included. The marks are looked
// for in the lowered name, so "zh-Hant-HK" and "zh-TW" both give "zh-tw", while "zh-CN" and a bare
// "zh" match no mark and give "zh-cn".
std::string language_of_name(std::string_view name) {
  const std::string lower = ascii_lower(name);
  if (lower.size() < 2 || !lower.starts_with("zh")) return "en";
  // Regions and the script that write Traditional characters.
  for (std::string_view mark : {"tw", "hk", "mo", "hant"}) {
    if (lower.find(mark) != std::string::npos) return "zh-tw";
  }
  return "zh-cn";
}

}  // namespace

std::string ui_language(const Settings& settings, const std::optional<std::string>& system_first) {
  if (settings.lang) return *settings.lang;  // an override is taken as written
  // A system that names no language counts as an empty name, which ends as "en".
  return language_of_name(system_first.value_or(""));
}

std::string ui_language(const Shell& shell, const Settings& settings) {
  // Tested here as well so that the shell is not asked when an override decides.
  if (settings.lang) return *settings.lang;
  return ui_language(settings, shell.preferred_ui_language());
}

// The values fill TrayTexts by position: pick, pause, resume, autostart, site, quit, title, still.
// A field added or moved there must move in all three tables, since swapped strings would still
// compile.
TrayTexts tray_texts(std::string_view code) {
  const std::string host = site_host();
  // The three tables line up by column.
  // clang-format off
  if (code == "zh-tw") {
    return {"選擇選手與地圖…", "暫停桌布",   "繼續播放",          "開機時自動啟動",
            "開啟 " + host,    "結束 EMBERGLOW", "EMBERGLOW 動態桌布", "靜止畫面"};
  }
  if (code == "zh-cn") {
    return {"选择选手与地图…", "暂停壁纸",   "继续播放",          "开机时自动启动",
            "打开 " + host,    "退出 EMBERGLOW", "EMBERGLOW 动态壁纸", "静止画面"};
  }
  return {"Choose pro and map…", "Pause wallpaper", "Resume wallpaper", "Start at login",
          "Open " + host,        "Quit EMBERGLOW",  "EMBERGLOW Live Wallpaper", "Still picture"};
  // clang-format on
}

// The rows are English, Simplified, Traditional, and a code without a row of its own takes row 0.
std::string pause_reason_text(std::string_view code, PauseReason reason) {
  // Rows follow the order of PauseReason: none, full screen, locked, remote,
  // power saver, covered, display off.
  // clang-format off
  static constexpr std::array<std::array<std::string_view, 7>, 3> texts = {{
      {"", "Paused: a full-screen application is running", "Paused: the session is locked",
       "Paused: remote desktop session", "Paused: power saver is on",
       "Paused: monitor covered by windows", "Paused: display off"},
      {"", "已暂停：全屏程序正在运行", "已暂停：会话已锁定", "已暂停：远程桌面会话",
       "已暂停：省电模式已开启", "已暂停：显示器被窗口遮挡", "已暂停：显示器已关闭"},
      {"", "已暫停：全螢幕程式正在執行", "已暫停：工作階段已鎖定", "已暫停：遠端桌面工作階段",
       "已暫停：省電模式已開啟", "已暫停：螢幕被視窗遮住", "已暫停：螢幕已關閉"},
  }};
  // clang-format on
  const std::size_t set = code == "zh-cn" ? 1 : code == "zh-tw" ? 2 : 0;
  // The enum value is the column, with no range check: a new reason needs its text in every row,
  // at the same place. For "zh-tw" and the locked session this reads texts[2][2].
  return std::string(texts[set][static_cast<std::size_t>(reason)]);
}

std::string desktop_colour_notice(std::string_view code, std::string_view desktop) {
  // An unnamed desktop program shows as "?", so the sentence keeps its subject. The copy into a
  // string lets the literals be joined with +.
  const std::string who(desktop.empty() ? std::string_view("?") : desktop);
  if (code == "zh-tw") {
    return "桌面程式 " + who +
           " 以圖片作為桌面背景，EMBERGLOW 無法在圖示後方顯示桌布。"
           "請在桌面設定中將背景改為單一純色，桌布便會出現在圖示後方。";
  }
  if (code == "zh-cn") {
    return "桌面程序 " + who +
           " 以图片作为桌面背景，EMBERGLOW 无法在图标后方显示壁纸。"
           "请在桌面设置中将背景改为单一纯色，壁纸便会出现在图标后方。";
  }
  return "The desktop program " + who +
         " draws a picture behind its icons, so EMBERGLOW "
         "cannot show the wallpaper there without hiding them. Set the desktop background "
         "to a plain solid colour in its desktop settings and the wallpaper appears behind "
         "the icons.";
}

std::string nemo_handlers_notice(std::string_view code, std::string_view window_class) {
  // The window class goes into the text unchanged, because the user has to copy it exactly into
  // the setting.
  const std::string name(window_class);
  if (code == "zh-tw") {
    return "nemo-desktop 若在 EMBERGLOW 之後啟動，會因為已有桌布視窗而不顯示桌面圖示。"
           "請將「" +
           name + "」加入 org.nemo.desktop 的 ignored-desktop-handlers 設定。";
  }
  if (code == "zh-cn") {
    return "nemo-desktop 若在 EMBERGLOW 之后启动，会因为已有壁纸窗口而不显示桌面图标。"
           "请将“" +
           name + "”加入 org.nemo.desktop 的 ignored-desktop-handlers 设置。";
  }
  return "When nemo-desktop starts after EMBERGLOW it sees the wallpaper window and "
         "draws no desktop icons. Add '" +
         name +
         "' to nemo's org.nemo.desktop "
         "ignored-desktop-handlers setting so that it always shows them.";
}

std::string plasma_notice(std::string_view code) {
  if (code == "zh-tw") {
    return "KDE Plasma 會自行繪製桌布、桌面圖示與小工具；在 Wayland 下 EMBERGLOW 自己的桌布會遮住"
           "它們，因此在這裡保持隱藏。若要在 Plasma 上看到 EMBERGLOW：在桌面上按右鍵，選擇"
           "「設定桌面與桌布…」，將「桌布類型」設為「EMBERGLOW」（需安裝 qml-module-qtwebengine "
           "套件）。之後 EMBERGLOW 會在那裡播放、暫停並依照您的選擇。";
  }
  if (code == "zh-cn") {
    return "KDE Plasma 会自行绘制壁纸、桌面图标和小部件；在 Wayland 下 EMBERGLOW 自己的壁纸会遮住"
           "它们，因此在这里保持隐藏。要在 Plasma 上看到 EMBERGLOW：右键单击桌面，选择"
           "“配置桌面和壁纸…”，将“壁纸类型”设为“EMBERGLOW”（需要安装 qml-module-qtwebengine "
           "软件包）。之后 EMBERGLOW 会在那里播放、暂停并跟随你的选择。";
  }
  return "KDE Plasma draws its wallpaper, desktop icons and widgets itself, and on Wayland "
         "EMBERGLOW's own wallpaper would cover them, so it stays hidden here. To see EMBERGLOW "
         "on Plasma, right-click the desktop, choose \"Configure Desktop and Wallpaper...\" and "
         "set \"Wallpaper type\" to \"EMBERGLOW\" (the package qml-module-qtwebengine must be "
         "installed). EMBERGLOW then plays, pauses and follows your choice there.";
}

std::string page_language(std::string_view code) {
  // Only exact codes count: "fr" or "ZH-TW" gets the "en" folder. A language with a new page
  // folder must be added here, or its page is never chosen.
  constexpr std::array<std::string_view, 3> with_page{"en", "zh-cn", "zh-tw"};
  if (std::find(with_page.begin(), with_page.end(), code) != with_page.end()) {
    return std::string(code);
  }
  return "en";
}

// The path has no leading slash, as in "zh-cn/wall.html"; find_page_file puts one in front when it
// looks a path up.
std::string page_path(std::string_view code) { return page_language(code) + "/wall.html"; }

}  // namespace eg
