// EMBERGLOW's KDE Plasma wallpaper plugin, driven from the program. Plasma
// draws its wallpaper, icons and widgets in one window of its own; the plugin
// shows the page there, and the program keeps data, choice, tray and pause.
// They meet through plasmashell's existing scripting call on the user's own
// session bus (org.kde.PlasmaShell.evaluateScript): the program writes the
// plugin's configuration keys, the plugin's page hears them as wall:* events.
// No listener of ours, no compiled code in plasmashell.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <gio/gio.h>

#include "base/json.h"
#include "base/result.h"
#include "platform/linux/plasma/plasma_writes.h"

namespace eg::gtk {

inline constexpr std::string_view plasma_wallpaper_id = "app.emberglow.wallpaper";

// Script for plasmashell that prints "1" when some desktop shows our plugin.
std::string plasma_chosen_script();
// Script that writes `keys` (an object of key → value) into our plugin's
// configuration on each desktop that shows it, only on `screen` when given.
// Values go in as JSON literals (non-ASCII escaped): data never become code.
std::string plasma_write_script(std::optional<int> screen, const Json& keys);
// The plugin's keys for a page event; an empty object for events it ignores.
Json plasma_event_keys(std::string_view event, const Json& payload);
// The plugin's keys for a page's whole start record (window.EG_INIT's value),
// its language and the data folder's file URL.
Json plasma_start_keys(const Json& init, std::string_view lang, std::string_view data_url);
// The record inside a start-up script "window.EG_INIT = {...};", if any.
std::optional<Json> start_record_of(std::string_view init_script);

class PlasmaWallpaper {
 public:
  PlasmaWallpaper();
  ~PlasmaWallpaper();
  PlasmaWallpaper(const PlasmaWallpaper&) = delete;
  PlasmaWallpaper& operator=(const PlasmaWallpaper&) = delete;

  // GTK thread; does not wait. `done` (GTK thread) gets true when some Plasma
  // desktop shows the plugin; an error when plasmashell cannot be asked
  // (absent, or its scripting is locked by the administrator).
  void ask_chosen(std::function<void(Result<bool>)> done);
  // GTK thread; does not wait. Paced (see PacedWrites): the keys reach
  // Plasma within a second or so. A failure is handed to `report` (GTK thread).
  void write(std::optional<int> screen, const Json& keys, std::function<void(std::string)> report);

 private:
  GDBusConnection* bus();
  GDBusConnection* bus_ = nullptr;
  PacedWrites writes_;
};

}  // namespace eg::gtk
