// Writing, reading and removing the autostart desktop entry.
#include "platform/linux/autostart_entry.h"

#include "platform/linux/glib_error.h"

#include <cerrno>
#include <cstring>

#include <glib.h>
#include <glib/gstdio.h>

namespace eg::gtk {
namespace {

// Makes the program start at login by keeping a desktop entry in the user's autostart folder.
// own_autostart_entry works out the file path and the command for the running executable; the
// enable, disable and query functions then act on that description. The file itself is the only
// state, so each query reads it anew. Text passes through two layers of escaping: quoting for the
// Exec value here, then the key-file escaping added by GLib.
constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";

// Doubles each percent sign and puts a backslash before a quote, backtick, dollar sign or
// backslash. So 50% becomes 50%% without quotes, and $x becomes "\$x" with them.
std::string quote_argument(const std::string& arg) {
  std::string out;
  // An empty argument needs quotes, or it would vanish from the command line.
  bool needs_quotes = arg.empty();
  for (char c : arg) {
    if (reserved.find(c) != std::string_view::npos) needs_quotes = true;
    if (c == '%') {
      out += "%%";  // field codes start with '%'
      continue;
    }
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  return needs_quotes ? "\"" + out + "\"" : out;
}

}  // namespace

std::string launch_path(std::string running) {
  // After a package upgrade replaced the file, the kernel names the old one so.
  constexpr std::string_view replaced = " (deleted)";
  // The suffix is cut only when no file has that full name, so a program whose real name ends this
  // way keeps it.
  if (running.ends_with(replaced) && !g_file_test(running.c_str(), G_FILE_TEST_EXISTS)) {
    running.resize(running.size() - replaced.size());
  }
  // The kernel resolves links, so an installed program can show up under a
  // versioned folder; the PATH name of the same file outlives an upgrade.
  const std::string name = std::filesystem::path(running).filename();
  gchar* found = name.empty() ? nullptr : g_find_program_in_path(name.c_str());
  // Not on PATH, so the running path is the best name there is.
  if (!found) return running;
  std::string on_path = found;
  g_free(found);
  std::error_code on_path_error, running_error;
  // Both paths are resolved through links before comparing. If /usr/bin/app links to
  // /opt/app-1.2/app, the first is returned for the second; a different program of the same name,
  // or an error on either side, leaves the running path.
  const auto a = std::filesystem::weakly_canonical(on_path, on_path_error);
  const auto b = std::filesystem::weakly_canonical(running, running_error);
  return !on_path_error && !running_error && a == b ? on_path : running;
}

std::string desktop_exec_line(const std::vector<std::string>& command) {
  std::string line;
  for (const auto& arg : command) {
    if (!line.empty()) line += ' ';
    line += quote_argument(arg);
  }
  return line;
}

std::string desktop_entry_text(const AutostartEntry& entry) {
  GKeyFile* keys = g_key_file_new();
  constexpr const char* group = G_KEY_FILE_DESKTOP_GROUP;
  g_key_file_set_string(keys, group, G_KEY_FILE_DESKTOP_KEY_TYPE, "Application");
  g_key_file_set_string(keys, group, G_KEY_FILE_DESKTOP_KEY_NAME, entry.name.c_str());
  // set_string adds the key-file escaping layer on top of the Exec quoting.
  g_key_file_set_string(keys, group, G_KEY_FILE_DESKTOP_KEY_EXEC,
                        desktop_exec_line(entry.command).c_str());
  g_key_file_set_boolean(keys, group, G_KEY_FILE_DESKTOP_KEY_TERMINAL, FALSE);
  // Keeps the entry out of application menus, as it exists only for login.
  g_key_file_set_boolean(keys, group, G_KEY_FILE_DESKTOP_KEY_NO_DISPLAY, TRUE);
  g_key_file_set_boolean(keys, group, "X-GNOME-Autostart-enabled", TRUE);
  gchar* data = g_key_file_to_data(keys, nullptr, nullptr);
  std::string text = data;
  g_free(data);
  g_key_file_free(keys);
  return text;
}

Result<AutostartEntry> own_autostart_entry(const std::string& identifier, const std::string& name,
                                           const std::vector<std::string>& args) {
  // The identifier becomes a file name, and a slash in it would place the file in another folder.
  if (identifier.empty() || identifier.find('/') != std::string::npos) {
    return std::unexpected("bad application identifier `" + identifier + "`");
  }
  GError* error = nullptr;
  gchar* exe = g_file_read_link("/proc/self/exe", &error);
  if (!exe) return std::unexpected("own executable: " + take_error(error, "unknown"));
  AutostartEntry entry;
  entry.command.push_back(launch_path(exe));
  g_free(exe);
  entry.command.insert(entry.command.end(), args.begin(), args.end());
  entry.file =
      std::filesystem::path(g_get_user_config_dir()) / "autostart" / (identifier + ".desktop");
  entry.name = name;
  return entry;
}

// A missing file is a plain "no", while a file that exists but cannot be parsed is an error.
Result<bool> autostart_enabled(const AutostartEntry& entry) {
  if (!g_file_test(entry.file.c_str(), G_FILE_TEST_EXISTS)) return false;
  GKeyFile* keys = g_key_file_new();
  GError* error = nullptr;
  if (!g_key_file_load_from_file(keys, entry.file.c_str(), G_KEY_FILE_NONE, &error)) {
    g_key_file_free(keys);
    return std::unexpected(entry.file.string() + ": " + take_error(error, "unreadable"));
  }
  constexpr const char* group = G_KEY_FILE_DESKTOP_GROUP;
  // Missing keys read as FALSE, which is what "not switched off" needs.
  const bool hidden = g_key_file_get_boolean(keys, group, G_KEY_FILE_DESKTOP_KEY_HIDDEN, nullptr);
  // The key's presence is tested first because a missing key also reads as FALSE and would look
  // like being switched off.
  const bool gnome_off = g_key_file_has_key(keys, group, "X-GNOME-Autostart-enabled", nullptr) &&
                         !g_key_file_get_boolean(keys, group, "X-GNOME-Autostart-enabled", nullptr);
  g_key_file_free(keys);
  return !hidden && !gnome_off;
}

Status enable_autostart(const AutostartEntry& entry) {
  const auto dir = entry.file.parent_path();
  // An existing folder counts as success; a new one is made private to the user.
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) {
    return std::unexpected(dir.string() + ": " + std::strerror(errno));
  }
  const std::string text = desktop_entry_text(entry);
  GError* error = nullptr;
  // Written to a temporary file and renamed: never a half entry.
  if (!g_file_set_contents(entry.file.c_str(), text.c_str(), static_cast<gssize>(text.size()),
                           &error)) {
    return std::unexpected(take_error(error, "cannot write " + entry.file.string()));
  }
  return {};
}

Status disable_autostart(const AutostartEntry& entry) {
  // A file that is already gone is the wanted outcome, so only other errors are reported.
  if (g_remove(entry.file.c_str()) != 0 && errno != ENOENT) {
    return std::unexpected(entry.file.string() + ": " + std::strerror(errno));
  }
  return {};
}

}  // namespace eg::gtk
