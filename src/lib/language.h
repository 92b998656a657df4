// The language in force and the native texts the program shows itself
// (tray menu and settings window title).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lib/app_state.h"
#include "lib/settings.h"

namespace eg {

class Shell;

struct TrayTexts {
  std::string pick;
  std::string pause;
  std::string resume;
  std::string autostart;
  std::string site;
  std::string quit;
  std::string title;
  std::string still;

  bool operator==(const TrayTexts&) const = default;
};

// The language code from the settings' override, else from the first of the
// system's preferred UI language names (absent when the system gives none).
std::string ui_language(const Settings& settings, const std::optional<std::string>& system_first);

// The same, asking the shell for the system's preferred UI language.
std::string ui_language(const Shell& shell, const Settings& settings);

// "zh-tw" and "zh-cn" (exact bytes) pick the Chinese sets; every other code English.
TrayTexts tray_texts(std::string_view code);

// The tray's disabled line that says why the wallpaper is paused; empty for
// `PauseReason::none` (the line is hidden then).
std::string pause_reason_text(std::string_view code, PauseReason reason);

// What the program says when a desktop program (`desktop` names it; may be
// empty) draws a picture behind its icons, where the wallpaper needs a plain colour.
std::string desktop_colour_notice(std::string_view code, std::string_view desktop);
// What to tell a user whose nemo-desktop would give up its icons when it
// starts after the wallpaper: the program's window class to add to its list.
std::string nemo_handlers_notice(std::string_view code, std::string_view window_class);
// What to tell a user of KDE Plasma on Wayland, where the wallpaper would
// cover Plasma's icons and so stays hidden, and how to pick the wallpaper plugin.
std::string plasma_notice(std::string_view code);

// The page folder for a language code: codes without a page of their own show
// the English page.
std::string page_language(std::string_view code);

// "<folder>/wall.html" for the language code.
std::string page_path(std::string_view code);

}  // namespace eg
