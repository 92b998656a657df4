// Per-user folders and the preferred UI language from the XDG and locale environment.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/shell.h"

namespace eg::gtk {

// $XDG_CONFIG_HOME (default ~/.config) / identifier, and the same for the cache.
Result<std::filesystem::path> user_config_dir(const std::string& identifier);
Result<std::filesystem::path> user_cache_dir(const std::string& identifier);
// $XDG_STATE_HOME (default ~/.local/state) / identifier: the program's log.
Result<std::filesystem::path> user_state_dir(const std::string& identifier);

// A locale name such as "zh_TW.UTF-8" or "sr_RS@latin" as a language name
// ("zh-TW", "sr-RS"); nothing for the C and POSIX locales or an empty name.
std::optional<std::string> language_name(std::string_view locale);

// The first of LANGUAGE, LC_ALL, LC_MESSAGES, LANG, as GLib orders them.
std::optional<std::string> preferred_language();

}  // namespace eg::gtk
