// Pause control and the full-screen and monitor watcher.
#include "lib/pause.h"

#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

#include "lib/language.h"
#include "lib/posters.h"
#include "lib/settings.h"
#include "lib/walls.h"

namespace eg {

namespace {

constexpr auto watch_period = std::chrono::seconds(2);

Playback playback_of(bool paused) { return paused ? Playback::paused : Playback::playing; }

}  // namespace

Playback pause_in_force(AppState& state, const Settings& settings) {
  if (settings.paused) return Playback::paused;
  return playback_of(state.auto_paused.get());
}

void sync_pause(Shell& shell) {
  const auto state = shell.state<AppState>();
  if (!state) return;
  const Settings settings = state->settings.get();
  const Playback playback = pause_in_force(*state, settings);
  (void)shell.emit("wall:pause", Json(playback == Playback::paused));
  // A still wallpaper is the picture the next login shows first.
  if (playback == Playback::paused) (void)shell.post([&shell] { take_posters(shell); });

  // The item's text follows the user pause only, in the language of this moment.
  const TrayTexts texts = tray_texts(ui_language(shell, settings));
  const auto item = state->pause_item.get();
  if (!item) return;
  std::string text = settings.paused ? texts.resume : texts.pause;
  (void)shell.post([item, text = std::move(text)] { (void)item->set_text(text); });
}

void toggle_pause(Shell& shell) {
  const auto state = shell.state<AppState>();
  if (!state) return;
  // Saved under the lock so that file writes follow the order of the changes.
  state->settings.with([&shell](Settings& settings) {
    settings.paused = !settings.paused;
    save_settings(shell, settings);
  });
  sync_pause(shell);
}

bool wallpaper_unseen(Shell& shell) {
  // Cheapest first: the later questions walk the windows.
  return shell.session_locked() || shell.full_screen_active() || shell.monitors_covered();
}

void watch_cycle(Shell& shell) {
  const auto state = shell.state<AppState>();
  if (!state) return;
  const bool unseen = wallpaper_unseen(shell);
  const bool was =
      state->auto_paused.with([unseen](bool& value) { return std::exchange(value, unseen); });
  if (was != unseen) sync_pause(shell);

  // Before the first choice there is nothing to rebuild. With a choice but no
  // wallpaper window (every monitor was gone at the last rebuild), a monitor
  // that comes back must get its wallpaper again.
  if (!wallpaper_wanted(shell, *state)) return;
  // Same monitors in another order count as a change: labels follow the order.
  if (monitor_rects(shell) != state->monitors.get()) {
    shell.log_event(LogKind::rebuild, "the monitors changed");
    (void)post_create_walls(shell);
  } else if (!state->walls.get().labels.empty()) {
    // The desktop can take the windows without a word (Explorer rebuilding its
    // desktop windows); events ask for this check at once, the cycle catches the rest.
    (void)post_check_walls(shell);
  }
}

void watch_loop(Shell& shell) {
  for (;;) {
    std::this_thread::sleep_for(watch_period);
    try {
      watch_cycle(shell);
    } catch (...) {
      // The watcher never stops: the next cycle tries again.
    }
  }
}

Status start_watcher(Shell& shell) {
  try {
    std::thread([&shell] { watch_loop(shell); }).detach();
    return {};
  } catch (const std::system_error& e) {
    return std::unexpected(std::string("watcher: ") + e.what());
  }
}

}  // namespace eg
