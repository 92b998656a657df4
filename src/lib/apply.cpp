// The `apply_wallpaper` command's work.
#include "lib/apply.h"

#include <algorithm>

#include "data/wall_data.h"
#include "lib/app_state.h"
#include "lib/pause.h"
#include "lib/settings.h"
#include "lib/walls.h"

namespace eg {

namespace {

constexpr std::uint8_t max_speed = 8;

// Returns whether this was the first pro ever stored.
bool store_choice(Shell& shell, AppState& state, const std::string& sid, const std::string& map,
                  std::uint8_t speed) {
  return state.settings.with([&](Settings& settings) {
    const bool first = !settings.sid.has_value();
    settings.sid = sid;
    settings.map = map;
    settings.speed = stored_speed(speed);
    settings.paused = false;
    save_settings(shell, settings);  // under the lock: writes follow the changes' order
    return first;
  });
}

// The check mark ends up showing what the facility reports, not what was asked.
void turn_on_start_at_login(Shell& shell, AppState& state) {
  (void)shell.enable_autostart();
  const auto item = state.login_item.get();
  if (!item) return;
  const bool on = shell.autostart_enabled().value_or(false);
  (void)shell.post([item, on] { (void)item->set_checked(on); });
}

}  // namespace

std::uint8_t stored_speed(std::uint8_t speed) {
  return speed == 0 ? 1 : std::min(speed, max_speed);
}

Status apply_wallpaper(Shell& shell, const std::string& sid, const std::string& map,
                       std::uint8_t speed) {
  if (!is_valid_data_path("p/" + sid + "/" + map + ".json")) {
    return std::unexpected(std::string("bad choice"));
  }
  const auto state = shell.state<AppState>();
  if (!state) return std::unexpected(std::string("not ready"));

  const bool has_walls = has_wall_windows(shell);  // before anything changes
  if (store_choice(shell, *state, sid, map, speed)) turn_on_start_at_login(shell, *state);

  if (!has_walls) return post_create_walls(shell);
  // The payload carries the speed as received, not the clamped one stored.
  (void)shell.emit("wall:set", Json{{"map", map}, {"sid", sid}, {"speed", speed}});
  sync_pause(shell);
  return {};
}

}  // namespace eg
