// The tray icon against a recording notification area, and its popup menu.
#include "platform/windows/tray_icon.h"

#include <gtest/gtest.h>
#include <shellapi.h>

#include <optional>
#include <thread>

#include "fake_tray_host.h"
#include "platform/windows/win32_text.h"

namespace eg::win32 {
namespace {

using test::FakeTrayHost;
using test::pump_until;

std::shared_ptr<TrayMenuItem> text_item(std::string id, std::string text) {
  return std::make_shared<TrayMenuItem>(std::move(id), std::move(text), TrayMenuItem::Kind::text,
                                        false);
}

std::shared_ptr<TrayMenuItem> check_item(std::string id, std::string text, bool checked) {
  return std::make_shared<TrayMenuItem>(std::move(id), std::move(text), TrayMenuItem::Kind::check,
                                        checked);
}

// The program's own menu shape: items, a check item, separators.
std::vector<MenuEntry> sample_menu() {
  // The tests rely on these positions: an entry's command number is its index plus one, and
  // separators use up a number too. So "pick" is 1, "pause" 2, "autostart" 4, "site" 5 and "quit"
  // 7, while 3 and 6 belong to no item. Each call makes new items, so a change in one test does
  // not reach another.
  return {{MenuKind::item, text_item("pick", "Choose pro and map…")},
          {MenuKind::item, text_item("pause", "Pause wallpaper")},
          {MenuKind::separator, nullptr},
          {MenuKind::check, check_item("autostart", "Start at login", true)},
          {MenuKind::item, text_item("site", "Open R&D site")},
          {MenuKind::separator, nullptr},
          {MenuKind::item, text_item("quit", "Quit EMBERGLOW")}};
}

struct ShownEntry {
  UINT type;
  UINT state;
  UINT id;
  std::wstring text;
};

// Reads the entries back by position, since a separator has no command number of its own to look
// up.
std::vector<ShownEntry> read_menu(HMENU menu) {
  std::vector<ShownEntry> out;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    wchar_t text[128] = {};
    // Filled anew for each entry because GetMenuItemInfoW overwrites `cch` with the length of the
    // text it found; reusing it would cut the next text short.
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_STRING;
    info.dwTypeData = text;
    info.cch = std::size(text);
    GetMenuItemInfoW(menu, i, TRUE, &info);
    out.push_back({info.fType, info.fState, info.wID, text});
  }
  return out;
}

TEST(TrayMenu, ShowsTheEntriesInOrderWithTheirCurrentState) {
  auto entries = sample_menu();
  auto menu = build_popup_menu(entries);
  ASSERT_TRUE(menu) << menu.error();
  const auto shown = read_menu(*menu);
  // The caller owns the menu handle. Destroying it before the checks means a failed ASSERT, which
  // leaves the test at once, does not leak it.
  DestroyMenu(*menu);
  ASSERT_EQ(shown.size(), 7u);
  struct Expected {
    bool separator;
    UINT id;
    std::wstring text;
    bool checked;
  };
  const Expected expected[] = {{false, 1, L"Choose pro and map…", false},
                               {false, 2, L"Pause wallpaper", false},
                               {true, 0, L"", false},
                               {false, 4, L"Start at login", true},
                               // A literal ampersand, not a mnemonic.
                               {false, 5, L"Open R&&D site", false},
                               {true, 0, L"", false},
                               {false, 7, L"Quit EMBERGLOW", false}};
  for (std::size_t i = 0; i < shown.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ((shown[i].type & MFT_SEPARATOR) != 0, expected[i].separator);
    // For a separator only the type counts; its id and text in the table are fillers.
    if (expected[i].separator) continue;
    EXPECT_EQ(shown[i].id, expected[i].id);
    EXPECT_EQ(shown[i].text, expected[i].text);
    EXPECT_EQ((shown[i].state & MFS_CHECKED) != 0, expected[i].checked);
    EXPECT_EQ(shown[i].state & MFS_DISABLED, 0u);
    // The way back: the number shown in the menu must lead to the item it was built from.
    EXPECT_EQ(menu_id_for_command(entries, shown[i].id), entries[i].item->id());
  }
  // Numbers without an item give an empty id: 0 is below the first entry, and 8 is one past the
  // seventh.
  EXPECT_EQ(menu_id_for_command(entries, 0), "");
  EXPECT_EQ(menu_id_for_command(entries, 3), "");  // a separator
  EXPECT_EQ(menu_id_for_command(entries, 8), "");
}

// The reason line: left out while empty, greyed while it says something; the
// entries after it keep their command numbers either way.
TEST(TrayMenu, ANoteShowsGreyedOnlyWhileItHasText) {
  // Kept in a variable as well as in `entries`, so the text can be changed later through the same
  // object.
  auto note = text_item("pause_reason", "");
  const std::vector<MenuEntry> entries = {{MenuKind::item, text_item("pause", "Pause wallpaper")},
                                          {MenuKind::note, note},
                                          {MenuKind::item, text_item("quit", "Quit")}};
  auto menu = build_popup_menu(entries);
  ASSERT_TRUE(menu) << menu.error();
  auto shown = read_menu(*menu);
  DestroyMenu(*menu);
  ASSERT_EQ(shown.size(), 2u);
  // "quit" is at index 2 of `entries` and keeps number 3, although the empty note is left out and
  // it stands second in the menu. Numbering by shown position would give 2 and pick the note.
  EXPECT_EQ(shown[1].id, 3u);
  EXPECT_EQ(menu_id_for_command(entries, shown[1].id), "quit");

  ASSERT_TRUE(note->set_text("Paused: monitor covered by windows"));
  menu = build_popup_menu(entries);
  ASSERT_TRUE(menu) << menu.error();
  shown = read_menu(*menu);
  DestroyMenu(*menu);
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[1].text, L"Paused: monitor covered by windows");
  EXPECT_NE(shown[1].state & MFS_DISABLED, 0u);
  EXPECT_EQ(shown[2].id, 3u);
}

TEST(TrayMenu, ItemChangesShowAtTheNextOpeningAndOnlyFromTheUiThread) {
  auto entries = sample_menu();
  // The casts hold because sample_menu() makes its items as TrayMenuItem. `entries` owns them, so
  // it must outlive these references.
  auto& pause = static_cast<TrayMenuItem&>(*entries[1].item);
  auto& login = static_cast<TrayMenuItem&>(*entries[3].item);
  ASSERT_TRUE(pause.set_text("Resume wallpaper"));
  ASSERT_TRUE(login.set_checked(false));
  EXPECT_FALSE(pause.set_checked(true)) << "a text item has no check mark";
  // Calls from another thread must be refused. The join comes before the menu is built, and the
  // checks below then show that neither refused call changed anything.
  std::thread([&] {
    EXPECT_FALSE(pause.set_text("from elsewhere"));
    EXPECT_FALSE(login.set_checked(true));
  }).join();

  auto menu = build_popup_menu(entries);
  ASSERT_TRUE(menu);
  const auto shown = read_menu(*menu);
  DestroyMenu(*menu);
  EXPECT_EQ(shown[1].text, L"Resume wallpaper");
  EXPECT_EQ(shown[3].state & MFS_CHECKED, 0u);
}

class TrayIconTest : public ::testing::Test {
 protected:
  // Part of the fixture, so it exists before a test creates its icon and still records when that
  // icon is destroyed.
  FakeTrayHost host;
  std::vector<std::string> chosen;

  TraySpec tray_spec(bool menu_on_left_click = true) {
    TraySpec tray;
    tray.id = "main";
    tray.tooltip = "EMBERGLOW";
    tray.menu_on_left_click = menu_on_left_click;
    tray.menu = sample_menu();
    return tray;
  }
  TrayIcon::Handler record() {
    return [this](const std::string& id) { chosen.push_back(id); };
  }
};

TEST_F(TrayIconTest, IsAddedAtVersionFourAndRemovedOnce) {
  {
    TrayIcon tray;
    // LoadIconW returns a shared icon that must not be destroyed; the copy is one that its
    // receiver may own and destroy.
    ASSERT_TRUE(tray.create(
        tray_spec(), [](UINT) { return CopyIcon(LoadIconW(nullptr, IDI_APPLICATION)); }, record()));
    // The order matters: NIM_SETVERSION applies to an icon that is already there, so it has to
    // follow NIM_ADD.
    EXPECT_EQ(host.requests(), (std::vector<DWORD>{NIM_ADD, NIM_SETVERSION}));
    host.clear();
    tray.remove();
    // A second removal must send nothing, and neither may the destructor after it, hence the same
    // check again outside the scope.
    tray.remove();
    EXPECT_EQ(host.requests(), std::vector<DWORD>{NIM_DELETE});
  }
  EXPECT_EQ(host.requests(), std::vector<DWORD>{NIM_DELETE}) << "nothing more at destruction";
}

TEST_F(TrayIconTest, ComesBackWhenTheTaskbarIsCreatedAgain) {
  TrayIcon tray;
  ASSERT_TRUE(tray.create(tray_spec(), nullptr, record()));
  host.clear();
  const UINT taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
  DWORD_PTR ignored = 0;
  // Explorer announces a new taskbar by this broadcast to top-level windows, so sending it the
  // same way also proves that the icon's window can receive it. The timeout keeps a hung window
  // elsewhere from blocking the test.
  SendMessageTimeoutW(HWND_BROADCAST, taskbar_created, 0, 0, SMTO_ABORTIFHUNG, 2000, &ignored);
  EXPECT_TRUE(pump_until([&] { return host.requests().size() >= 2; }));
  // The new taskbar knows nothing of the old icon, so the version has to be set again after the
  // add.
  EXPECT_EQ(host.requests(), (std::vector<DWORD>{NIM_ADD, NIM_SETVERSION}));
}

// The image is loaded for the DPI of the moment: at creation, when Explorer
// comes back and when the scale changes, and a shown icon takes the new one.
TEST_F(TrayIconTest, TheImageIsLoadedAgainForEachDpi) {
  std::vector<UINT> loaded;
  TrayIcon tray;
  ASSERT_TRUE(tray.create(
      tray_spec(),
      [&loaded](UINT dpi) {
        loaded.push_back(dpi);
        return CopyIcon(LoadIconW(nullptr, IDI_APPLICATION));
      },
      record()));
  const UINT dpi = GetDpiForWindow(tray.window());
  // Creation loads the image exactly once, at the DPI of the icon's own window.
  EXPECT_EQ(loaded, std::vector<UINT>{dpi});
  host.clear();
  RECT suggested{0, 0, 100, 100};
  // The message carries the new DPI in both words of `wparam` and a suggested rectangle in
  // `lparam`; 144 stands for 150 percent scaling. Only the number of loads is checked afterwards,
  // not the DPI passed to the loader.
  SendMessageW(tray.window(), WM_DPICHANGED, MAKEWPARAM(144, 144),
               reinterpret_cast<LPARAM>(&suggested));
  EXPECT_EQ(loaded.size(), 2u);
  // The icon is already shown, so it is modified in place and not removed and added again.
  EXPECT_EQ(host.requests(), std::vector<DWORD>{NIM_MODIFY});
  const UINT taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
  SendMessageW(tray.window(), taskbar_created, 0, 0);
  EXPECT_EQ(loaded.size(), 3u);
}

TEST_F(TrayIconTest, MenuCommandsReachTheHandlerWithTheItemsId) {
  TrayIcon tray;
  ASSERT_TRUE(tray.create(tray_spec(), nullptr, record()));
  // What the popup menu sends its owner when an entry is chosen.
  for (UINT command : {2u, 4u, 7u, 3u, 99u}) {
    SendMessageW(tray.window(), WM_COMMAND, MAKEWPARAM(command, 0), 0);
  }
  EXPECT_EQ(chosen, (std::vector<std::string>{"pause", "autostart", "quit"}));
}

TEST_F(TrayIconTest, AnExceptionInTheHandlerStaysInTheIcon) {
  TrayIcon tray;
  // SendMessageW runs the window procedure on this thread, and an exception must not travel
  // through the system's message dispatch. Command 1 is "pick", so the handler really is called;
  // getting past the send is the whole check.
  ASSERT_TRUE(tray.create(tray_spec(), nullptr, [](const std::string&) -> void {
    throw std::runtime_error("handler failed");
  }));
  SendMessageW(tray.window(), WM_COMMAND, MAKEWPARAM(1, 0), 0);
  SUCCEED();
}

// Set by the timer that runs inside the popup menu's own loop, if it opens.
bool menu_was_open = false;

// An open popup menu runs its own message loop, and the SendMessageW that opened it does not
// return until the menu closes. This timer fires inside that loop, notes whether a menu window
// (system class "#32768") is visible, and ends it. A timer procedure gets no pointer of the
// caller's, so the result goes into a global.
void CALLBACK close_open_menu(HWND, UINT, UINT_PTR timer, DWORD) {
  HWND popup = FindWindowW(L"#32768", nullptr);
  if (popup && IsWindowVisible(popup)) menu_was_open = true;
  KillTimer(nullptr, timer);
  EndMenu();
}

TEST_F(TrayIconTest, OpensTheMenuOnRightClickAndOnLeftClickWhenAllowed) {
  struct Case {
    const char* name;
    bool menu_on_left_click;
    UINT event;
    bool opens;
  };
  const Case cases[] = {
      {"right click", false, WM_CONTEXTMENU, true},
      {"right click, left allowed", true, WM_CONTEXTMENU, true},
      {"left click allowed", true, NIN_SELECT, true},
      {"keyboard select allowed", true, NIN_KEYSELECT, true},
      {"left click not allowed", false, NIN_SELECT, false},
      {"mouse move", true, WM_MOUSEMOVE, false},
  };
  for (const auto& c : cases) {
    TrayIcon tray;
    ASSERT_TRUE(tray.create(tray_spec(c.menu_on_left_click), nullptr, record())) << c.name;
    menu_was_open = false;
    // Must be set before the message is sent: once the menu is open, nothing else here would close
    // it.
    const UINT_PTR timer = SetTimer(nullptr, 0, 200, close_open_menu);
    // The icon's callback message: the event in the low word, the anchor in wparam.
    SendMessageW(tray.window(), WM_APP + 2, MAKEWPARAM(100, 100), MAKELPARAM(c.event, 1));
    // When no menu opened, no loop has run the timer and it is still pending. Left alive, it could
    // fire during the next case and end that menu early.
    KillTimer(nullptr, timer);
    EXPECT_EQ(menu_was_open, c.opens) << c.name;
  }
  // Closing a menu with EndMenu chooses nothing, so the handler must not have been called in any
  // case.
  EXPECT_TRUE(chosen.empty());
}

// At login the notification area may not take the icon yet: the icon is tried
// again after a wait, and meanwhile everything else goes on.
TEST_F(TrayIconTest, ARefusedIconIsTriedAgainAfterAWait) {
  host.refuse(true);
  std::vector<std::pair<std::string, std::optional<UINT>>> refusals;
  TrayIcon tray;
  // Set before create(), because the first refusal is reported while create() is still running.
  tray.on_refused([&](const std::string& error, std::optional<UINT> retry_ms) {
    refusals.emplace_back(error, retry_ms);
  });
  ASSERT_TRUE(tray.create(tray_spec(), nullptr, record())) << "a refusal is not a failure";
  EXPECT_FALSE(tray.shown());
  ASSERT_EQ(refusals.size(), 1u);
  EXPECT_TRUE(refusals[0].first.starts_with("Shell_NotifyIcon: ")) << refusals[0].first;
  // The report carries the wait before the next try, which starts with the first entry of the
  // table.
  EXPECT_EQ(refusals[0].second, std::optional<UINT>(tray_retry_delays_ms[0]));
  host.refuse(false);
  // The retry needs messages to be pumped. The first delay has to stay below these 3 seconds, or
  // the test fails.
  EXPECT_TRUE(pump_until([&] { return tray.shown(); }, 3000));
  // One NIM_ADD is expected although the icon was tried twice: the refused attempt is not in the
  // list.
  EXPECT_EQ(host.requests(), (std::vector<DWORD>{NIM_ADD, NIM_SETVERSION}));
  EXPECT_EQ(refusals.size(), 1u);
}

TEST_F(TrayIconTest, TheWaitsGrowForAboutTwoMinutesThenTheTaskbarsReturnIsAwaited) {
  UINT total = 0;
  for (std::size_t i = 0; i < std::size(tray_retry_delays_ms); ++i) {
    if (i > 0) {
      EXPECT_EQ(tray_retry_delays_ms[i], 2 * tray_retry_delays_ms[i - 1]);
    }
    // With each wait twice the one before, the sum is nearly twice the last wait. Seven waits
    // starting at 1,000 ms, for instance, would come to 127,000 ms, inside the range checked
    // below; one more or one fewer would fall outside it.
    total += tray_retry_delays_ms[i];
  }
  EXPECT_GE(total, 100'000u);
  EXPECT_LE(total, 150'000u);

  // "TaskbarCreated" tries at once, whatever the wait.
  host.refuse(true);
  TrayIcon tray;
  ASSERT_TRUE(tray.create(tray_spec(), nullptr, record()));
  host.refuse(false);
  // Posted, so it is handled inside pump_until. The 500 ms limit tells this attempt from the
  // ordinary retry only while the first delay is longer than that.
  PostMessageW(tray.window(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_TRUE(pump_until([&] { return tray.shown(); }, 500));
}

TEST(TrayIconWithoutArea, KeepsTryingWhenNoNotificationAreaTakesTheIcon) {
  // No fake host here; Wine's own area exists only with a desktop driver that has one.
  if (FindWindowW(L"Shell_TrayWnd", nullptr)) GTEST_SKIP() << "a notification area exists";
  TrayIcon tray;
  std::string error;
  tray.on_refused([&](const std::string& e, std::optional<UINT>) { error = e; });
  // An empty spec, no image loader and no handler are all accepted, and the refused icon again
  // does not make create() fail.
  ASSERT_TRUE(tray.create(TraySpec{}, nullptr, {}));
  EXPECT_FALSE(tray.shown());
  EXPECT_TRUE(error.starts_with("Shell_NotifyIcon: ")) << error;
}

}  // namespace
}  // namespace eg::win32
