// The persisted choice (`Settings`) and its file config.json.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace eg {

class Shell;

struct Settings {
  std::optional<std::string> sid;
  std::optional<std::string> map;
  std::uint8_t speed = 2;
  std::optional<std::string> lang;
  bool paused = false;

  bool operator==(const Settings&) const = default;
};

// config.json in the per-user configuration folder; absent when the shell
// cannot name that folder.
std::optional<std::filesystem::path> config_path(const Shell& shell);

// Never fails: a missing or faulty file gives the defaults.
Settings load_settings(const Shell& shell);

// Never reports to the user: a failed write leaves the old file (or none)
// and a line in the log.
void save_settings(Shell& shell, const Settings& settings);

// The same, on an explicit file, and the text form itself.
Settings load_settings_file(const std::filesystem::path& file);
Status save_settings_file(const std::filesystem::path& file, const Settings& settings);
std::optional<Settings> parse_settings(std::string_view text);  // nullopt: reject the file
std::string settings_text(const Settings& settings);

}  // namespace eg
