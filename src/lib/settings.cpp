// The settings store: strict reading of config.json and its fixed written form.
#include "lib/settings.h"

#include <set>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/files.h"
#include "lib/shell.h"

namespace eg {
namespace {

// Reads the settings object event by event. The DOM parser keeps the last of
// two equal keys without telling, so repeated keys are caught here.
class SettingsReader final : public nlohmann::json_sax<Json> {
 public:
  Settings result;

  bool null() override {
    if (depth_ > 1) return true;
    if (depth_ == 0) return false;
    if (key_ == "sid") return take_text(result.sid, std::nullopt);
    if (key_ == "map") return take_text(result.map, std::nullopt);
    if (key_ == "lang") return take_text(result.lang, std::nullopt);
    return is_other_key();  // speed and paused may not be null
  }
  bool boolean(bool value) override {
    if (depth_ > 1) return true;
    if (depth_ == 0) return false;
    if (key_ == "paused") {
      result.paused = value;
      return true;
    }
    return is_other_key();
  }
  bool number_integer(number_integer_t) override {
    return scalar_not_for_known_key();  // only signed numbers come here
  }
  bool number_unsigned(number_unsigned_t value) override {
    if (depth_ > 1) return true;
    if (depth_ == 0) return false;
    if (key_ == "speed") {
      if (value > 255) return false;
      result.speed = static_cast<std::uint8_t>(value);
      return true;
    }
    return is_other_key();
  }
  bool number_float(number_float_t, const string_t&) override {
    return scalar_not_for_known_key();  // a fraction or exponent is never a speed
  }
  bool string(string_t& value) override {
    if (depth_ > 1) return true;
    if (depth_ == 0) return false;
    if (key_ == "sid") return take_text(result.sid, value);
    if (key_ == "map") return take_text(result.map, value);
    if (key_ == "lang") return take_text(result.lang, value);
    return is_other_key();
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open_container(); }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override { return depth_ > 0 && open_container(); }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool key(string_t& name) override {
    if (depth_ != 1) return true;
    key_ = name;
    return seen_.insert(name).second;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool open_container() {
    // Objects and arrays are only welcome as the whole file or inside a value
    // that is skipped.
    if (depth_ == 1 && !is_other_key()) return false;
    ++depth_;
    return true;
  }
  bool scalar_not_for_known_key() {
    if (depth_ > 1) return true;
    return depth_ == 1 && is_other_key();
  }
  bool is_other_key() const {
    return key_ != "sid" && key_ != "map" && key_ != "speed" && key_ != "lang" && key_ != "paused";
  }
  static bool take_text(std::optional<std::string>& field, std::optional<std::string> value) {
    field = std::move(value);
    return true;
  }

  int depth_ = 0;
  std::string key_;
  std::set<std::string> seen_;
};

}  // namespace

std::optional<Settings> parse_settings(std::string_view text) {
  // The JSON reader passes over a byte-order mark and stops at a NUL byte;
  // only white space may surround the object.
  if (text.starts_with("\xEF\xBB\xBF") || text.find('\0') != text.npos) return std::nullopt;
  SettingsReader reader;
  const bool complete =
      Json::sax_parse(text.begin(), text.end(), &reader, Json::input_format_t::json, true);
  if (!complete) return std::nullopt;
  return reader.result;
}

std::string settings_text(const Settings& settings) {
  auto text_or_null = [](const std::optional<std::string>& text) {
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
  };
  nlohmann::ordered_json object;
  object["sid"] = text_or_null(settings.sid);
  object["map"] = text_or_null(settings.map);
  object["speed"] = settings.speed;
  object["lang"] = text_or_null(settings.lang);
  object["paused"] = settings.paused;
  // Texts that are not valid UTF-8 are written with replacement characters
  // rather than losing the whole save.
  return json_text(object, 2);
}

Settings load_settings_file(const std::filesystem::path& file) {
  const auto bytes = read_whole_file(file);
  if (!bytes) return Settings{};
  return parse_settings(*bytes).value_or(Settings{});
}

Status save_settings_file(const std::filesystem::path& file, const Settings& settings) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  // A cut write must never replace the user's last good file: the new text
  // goes to a temporary file beside it, which then takes its name at once.
  // Flushed: after a power cut the user's choice must still be there.
  return replace_file(file, settings_text(settings), ".tmp", Durability::flushed);
}

std::optional<std::filesystem::path> config_path(const Shell& shell) {
  auto folder = shell.config_dir();
  if (!folder) return std::nullopt;
  return *folder / "config.json";
}

Settings load_settings(const Shell& shell) {
  const auto file = config_path(shell);
  return file ? load_settings_file(*file) : Settings{};
}

void save_settings(Shell& shell, const Settings& settings) {
  const auto file = config_path(shell);
  if (!file) return;
  if (auto saved = save_settings_file(*file, settings); !saved)
    shell.log_event(LogKind::error, "the settings were not saved: " + saved.error());
}

}  // namespace eg
