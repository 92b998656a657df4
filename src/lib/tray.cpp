// Tray menu building and handling.
#include "lib/tray.h"

#include <memory>
#include <utility>

#include "lib/app_state.h"
#include "lib/language.h"
#include "lib/pause.h"
#include "lib/settings_window.h"
#include "lib/site.h"
#include "lib/still.h"

namespace eg {

namespace {

// Builds the tray menu from the current settings and routes its clicks to the code that acts on
// them. build_tray creates the menu items first, stores the ones whose look changes later in
// AppState, then hands the icon, the menu and a click handler to the shell. From then on a click
// arrives as an item id in on_menu_event, which passes it to one command. The application state
// must already be registered on the shell, or build_tray fails.
struct TrayItems {
  std::shared_ptr<MenuItem> pick, pause, reason, still, autostart, site, quit;
};

// The first creation that fails ends the whole build with its error, so a caller gets either a
// full set of items or none.
Result<TrayItems> create_items(Shell& shell, const Settings& settings) {
  const TrayTexts texts = tray_texts(ui_language(shell, settings));
  TrayItems items;
  auto pick = shell.create_menu_item("pick", texts.pick);
  if (!pick) return std::unexpected(pick.error());
  auto pause = shell.create_menu_item("pause", settings.paused ? texts.resume : texts.pause);
  if (!pause) return std::unexpected(pause.error());
  // Empty, so hidden, until the watcher pauses a page.
  auto reason = shell.create_menu_item("pause_reason", "");
  if (!reason) return std::unexpected(reason.error());
  auto still = shell.create_check_item("still", texts.still, settings.still);
  if (!still) return std::unexpected(still.error());
  // A facility that cannot answer counts as not enabled.
  const bool login_on = shell.autostart_enabled().value_or(false);
  auto autostart = shell.create_check_item("autostart", texts.autostart, login_on);
  if (!autostart) return std::unexpected(autostart.error());
  auto site = shell.create_menu_item("site", texts.site);
  if (!site) return std::unexpected(site.error());
  auto quit = shell.create_menu_item("quit", texts.quit);
  if (!quit) return std::unexpected(quit.error());
  return TrayItems{*pick, *pause, *reason, *still, *autostart, *site, *quit};
}

// Entries appear in the order given here, and a separator carries no item, hence the null pointer.
std::vector<MenuEntry> menu_of(const TrayItems& items) {
  return {{MenuKind::item, items.pick},   {MenuKind::item, items.pause},
          {MenuKind::note, items.reason}, {MenuKind::separator, nullptr},
          {MenuKind::check, items.still}, {MenuKind::check, items.autostart},
          {MenuKind::item, items.site},   {MenuKind::separator, nullptr},
          {MenuKind::item, items.quit}};
}

}  // namespace

Status build_tray(Shell& shell) {
  const auto state = shell.state<AppState>();
  if (!state) return std::unexpected(std::string("no application state"));
  const Settings settings = state->settings.get();
  auto items = create_items(shell, settings);
  if (!items) return std::unexpected(items.error());

  // Code outside the tray reaches the items through these slots: toggle_still, for one, sets the
  // check mark through still_item.
  state->pause_item.set(items->pause);
  state->login_item.set(items->autostart);
  state->reason_item.set(items->reason);
  state->still_item.set(items->still);

  TraySpec tray_icon;
  tray_icon.id = "main";
  tray_icon.tooltip = "EMBERGLOW";
  tray_icon.menu_on_left_click = true;
  tray_icon.menu = menu_of(*items);
  // The handler holds its own shared pointer to the start-at-login item, so the reference passed
  // on stays valid for as long as the handler exists.
  tray_icon.on_menu = [login_item = items->autostart](Shell& shell, const std::string& id) {
    on_menu_event(shell, id, *login_item);
  };
  return shell.create_tray(std::move(tray_icon));
}

void on_menu_event(Shell& shell, const std::string& id, MenuItem& login_item) {
  if (id == "pick") {
    show_settings_window(shell);
  } else if (id == "pause") {
    toggle_pause(shell);
  } else if (id == "still") {
    toggle_still(shell);
  } else if (id == "autostart") {
    toggle_start_at_login(shell, login_item);
  } else if (id == "site") {
    (void)shell.open_url(site_url());
  } else if (id == "quit") {
    shell.exit(0);
  }
}

void toggle_start_at_login(Shell& shell, MenuItem& login_item) {
  const bool was_on = shell.autostart_enabled().value_or(false);
  // Whether the switch itself worked is read back from the facility below.
  if (was_on) {
    (void)shell.disable_autostart();
  } else {
    (void)shell.enable_autostart();
  }
  // If the facility cannot answer now, the switch is taken to have worked: from off, the mark
  // becomes checked.
  const bool now_on = shell.autostart_enabled().value_or(!was_on);
  (void)login_item.set_checked(now_on);
}

}  // namespace eg
