// Start at login: an XDG autostart desktop entry for the program.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "lib/shell.h"

namespace eg::gtk {

struct AutostartEntry {
  std::filesystem::path file;  // $XDG_CONFIG_HOME/autostart/<identifier>.desktop
  std::string name;
  std::vector<std::string> command;  // executable and arguments
};

// The entry for this process's own executable.
Result<AutostartEntry> own_autostart_entry(const std::string& identifier, const std::string& name,
                                           const std::vector<std::string>& args);

// The path a login entry should launch for the running executable (as
// /proc/self/exe names it): its name on PATH when that is the same file, so
// that an installed program is named by its stable path; otherwise itself.
std::string launch_path(std::string running);

// Enabled: the file exists and is not switched off (Hidden, or the GNOME key).
Result<bool> autostart_enabled(const AutostartEntry& entry);
Status enable_autostart(const AutostartEntry& entry);
Status disable_autostart(const AutostartEntry& entry);

// The Exec value for a command line, quoted as desktop entries require.
std::string desktop_exec_line(const std::vector<std::string>& command);

// The whole desktop entry text.
std::string desktop_entry_text(const AutostartEntry& entry);

}  // namespace eg::gtk
