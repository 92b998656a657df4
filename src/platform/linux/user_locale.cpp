// XDG folders and locale names.
#include "platform/linux/user_locale.h"

#include <glib.h>

namespace eg::gtk {
namespace {

// Joins an application identifier to one of GLib's per-user base folders, and turns locale names
// into language names. The three folder functions differ only in the base they pass to app_dir,
// which checks the identifier before the base and creates nothing on disk. preferred_language
// hands GLib's first locale name to language_name.
Result<std::filesystem::path> app_dir(const char* base, const std::string& identifier) {
  // The identifier is one folder name; anything that could leave the base is refused.
  if (identifier.empty() || identifier == "." || identifier == ".." ||
      identifier.find('/') != std::string::npos) {
    return std::unexpected("bad application identifier `" + identifier + "`");
  }
  if (!base || !*base) return std::unexpected(std::string("no home folder"));
  return std::filesystem::path(base) / identifier;
}

}  // namespace

Result<std::filesystem::path> user_config_dir(const std::string& identifier) {
  return app_dir(g_get_user_config_dir(), identifier);
}

Result<std::filesystem::path> user_cache_dir(const std::string& identifier) {
  return app_dir(g_get_user_cache_dir(), identifier);
}

Result<std::filesystem::path> user_state_dir(const std::string& identifier) {
  return app_dir(g_get_user_state_dir(), identifier);
}

std::optional<std::string> language_name(std::string_view locale) {
  // With neither mark present the end is npos, and substr takes the whole name.
  const auto end = locale.find_first_of(".@");
  std::string name(locale.substr(0, end));
  if (name.empty() || name == "C" || name == "POSIX") return std::nullopt;
  for (char& c : name) {
    if (c == '_') c = '-';
  }
  return name;
}

std::optional<std::string> preferred_language() {
  // GLib owns this list and ends it with "C", so an unset locale yields no language.
  const gchar* const* names = g_get_language_names();
  return names && names[0] ? language_name(names[0]) : std::nullopt;
}

}  // namespace eg::gtk
