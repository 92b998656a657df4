// Start-up script text, the command table and `open_site`.
#include "lib/bridge.h"

#include <cstdint>
#include <exception>
#include <optional>

#include "data/wall_data_command.h"
#include "lib/apply.h"
#include "lib/language.h"

namespace eg {

namespace {

// An unset choice becomes JSON null, so "m" and "p" are in the start-up record either way.
Json optional_text(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

// The shell calls `run` from its own callbacks: no exception may leave it.
std::function<CommandResult(Shell&, const Json&)> guarded(
    std::function<CommandResult(Shell&, const Json&)> run) {
  return [run = std::move(run)](Shell& app, const Json& args) -> CommandResult {
    try {
      // A missing or mistyped argument throws in here, as does wall_data when the HTTPS client
      // could not be built.
      return run(app, args);
    } catch (const std::exception& e) {
      return std::unexpected(std::string(e.what()));
    }
  };
}

// Success without a value is an empty optional, which differs from a command that answers JSON
// null.
CommandResult no_value(const Status& status) {
  if (!status) return std::unexpected(status.error());
  return std::optional<Json>{};
}

CommandResult run_wall_data(Shell& app, const Json& args) {
  auto value = wall_data(app, args.at("path").get<std::string>());
  if (!value) return std::unexpected(std::move(value.error()));
  return std::optional<Json>(std::move(*value));
}

// The speed goes on unclamped: for 12, apply_wallpaper stores 8.
CommandResult run_apply_wallpaper(Shell& app, const Json& args) {
  return no_value(apply_wallpaper(app, args.at("sid").get<std::string>(),
                                  args.at("map").get<std::string>(),
                                  args.at("speed").get<std::uint8_t>()));
}

CommandResult run_open_site(Shell& app, const Json& args) {
  return no_value(open_site(app, args.at("path").get<std::string>()));
}

}  // namespace

// The pause state comes from `playback`, not from settings.paused. Invalid UTF-8 in the stored
// texts is replaced, where a strict dump would throw.
std::string init_script(const Settings& settings, PageMode mode, Playback playback) {
  const Json record = {
      {"m", optional_text(settings.map)},
      {"p", optional_text(settings.sid)},
      {"paused", playback == Playback::paused},
      {"s", settings.speed},
      {"ui", mode == PageMode::picker},
  };
  // nlohmann::json keeps object keys sorted, which is the record's key order.
  return "window.EG_INIT = " + record.dump(-1, ' ', false, Json::error_handler_t::replace) + ";";
}

Status open_site(Shell& app, const std::string& path) {
  // The empty test must come first, as front() needs a character. The leading slash ends the host
  // part: ".example/x" would otherwise lengthen the origin's host name.
  if (path.empty() || path.front() != '/' || path.find("//") != std::string::npos) {
    return std::unexpected(std::string("bad path"));
  }
  return app.open_url(site_origin() + path);
}

// Argument names here must match the keys the run_ functions read; a mismatch shows only at run
// time, as an error text from `guarded`.
std::vector<Command> command_table() {
  return {
      {"wall_data", {{"path", ArgType::string}}, CommandMode::blocking, guarded(run_wall_data)},
      {"apply_wallpaper",
       {{"sid", ArgType::string}, {"map", ArgType::string}, {"speed", ArgType::u8}},
       CommandMode::async,
       guarded(run_apply_wallpaper)},
      {"open_site", {{"path", ArgType::string}}, CommandMode::immediate, guarded(run_open_site)},
  };
}

}  // namespace eg
