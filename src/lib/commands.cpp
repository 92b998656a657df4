// The command table and each command's glue to the work behind it.
#include "lib/commands.h"

#include <cstdint>
#include <exception>
#include <optional>

#include "data/wall_data.h"
#include "lib/apply.h"
#include "lib/page_health.h"
#include "lib/posters.h"
#include "lib/settings_window.h"
#include "lib/site.h"

namespace eg {
namespace {

constexpr unsigned max_site_opens_per_minute = 4;

// The shell calls `run` from its own callbacks: no exception may leave it.
std::function<CommandResult(Shell&, const Json&)> guarded(
    std::function<CommandResult(Shell&, const Json&)> run) {
  return [run = std::move(run)](Shell& shell, const Json& args) -> CommandResult {
    try {
      return run(shell, args);
    } catch (const std::exception& e) {
      return std::unexpected(std::string(e.what()));
    }
  };
}

CommandResult no_value(const Status& status) {
  if (!status) return std::unexpected(status.error());
  return std::optional<Json>{};
}

CommandResult run_wall_data(Shell& shell, const Json& args) {
  auto value = wall_data(shell, args.at("path").get<std::string>());
  if (!value) return std::unexpected(std::move(value.error()));
  return std::optional<Json>(std::move(*value));
}

CommandResult run_apply_wallpaper(Shell& shell, const Json& args) {
  return no_value(apply_wallpaper(shell, args.at("sid").get<std::string>(),
                                  args.at("map").get<std::string>(),
                                  args.at("speed").get<std::uint8_t>()));
}

CommandResult run_open_site(Shell& shell, const Json& args) {
  return no_value(open_site(shell, args.at("path").get<std::string>()));
}

CommandResult run_close_settings(Shell& shell, const Json&) {
  return no_value(shell.destroy_window(settings_label));
}

}  // namespace

Result<Json> wall_data(Shell& shell, const std::string& path) {
  auto folder = shell.cache_dir();
  if (!folder) return std::unexpected(std::move(folder.error()));
  return fetch_wall_data(*folder / "wall", path);
}

std::vector<Command> command_table() {
  return {
      {"wall_data",
       {{"path", ArgType::string}},
       CommandMode::blocking,
       guarded(run_wall_data),
       Callers::every_page},
      // Choosing turns start at login on: only the user's own window may.
      {"apply_wallpaper",
       {{"sid", ArgType::string}, {"map", ArgType::string}, {"speed", ArgType::u8}},
       CommandMode::async,
       guarded(run_apply_wallpaper),
       Callers::settings_window},
      // Each call brings a browser tab to the front: a few a minute at most.
      {"open_site",
       {{"path", ArgType::string}},
       CommandMode::ui_queue,
       guarded(run_open_site),
       Callers::settings_window,
       max_site_opens_per_minute},
      // The page's first live frame: the poster standing in for it goes.
      {.name = "page_drawn",
       .callers = Callers::every_page,
       .notice = [](Shell& shell, const std::string& label,
                    const Json&) { page_drawn(shell, label); }},
      // The page's picture: alive, lost, drawn without WebGL, or to be loaded anew.
      {.name = "page_health",
       .args = {{"what", ArgType::string}},
       .callers = Callers::every_page,
       .notice = page_health},
      // Escape in the settings page. Queued: the window's own page is asking.
      {"close_settings",
       {},
       CommandMode::ui_queue,
       guarded(run_close_settings),
       Callers::settings_window},
  };
}

}  // namespace eg
