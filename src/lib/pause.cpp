// Pause control and the watcher of what can be seen.
#include "lib/pause.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "lib/language.h"
#include "lib/page_health.h"
#include "lib/posters.h"
#include "lib/settings.h"
#include "lib/walls.h"

namespace eg {

namespace {

constexpr auto watch_period = std::chrono::seconds(2);
// Events come in bursts (a move is a stream of them): the first event after a
// quiet spell is looked at at once, the ones that follow within this time
// make one look at its end, so a burst costs at most one look per settle time.
constexpr auto settle_time = std::chrono::milliseconds(25);
// The log tells a pause or resume once it has held this long, so a burst of
// changes (a window dragged across monitors) makes one line.
constexpr auto pause_line_settle = std::chrono::seconds(1);

Playback playback_of(bool paused) { return paused ? Playback::paused : Playback::playing; }

bool monitor_covered(const Sight& sight, std::size_t monitor) {
  return monitor < sight.covered.size() && sight.covered[monitor];
}

bool page_paused(bool user_paused, const Sight& sight, std::size_t monitor) {
  return user_paused || sight.every != PauseReason::none || monitor_covered(sight, monitor);
}

// The wallpaper windows now, with the monitor each one was made for.
std::vector<std::pair<std::string, std::size_t>> wall_pages(const Shell& shell) {
  std::vector<std::pair<std::string, std::size_t>> pages;
  for (const auto& label : shell.window_labels()) {
    if (const auto monitor = wall_index(label)) pages.emplace_back(label, *monitor);
  }
  return pages;
}

void set_item_text(Shell& shell, const std::shared_ptr<MenuItem>& item, std::string text) {
  if (!item) return;
  (void)shell.post([item, text = std::move(text)] { (void)item->set_text(text); });
}

void show_reason(Shell& shell, AppState& state, const Settings& settings, const Sight& sight) {
  const std::string code = ui_language(shell, settings);
  set_item_text(shell, state.reason_item.get(),
                pause_reason_text(code, shown_reason(settings, sight)));
}

// Tells each page what changed for it between two looks, and the tray why.
void send_changes(Shell& shell, AppState& state, const Sight& was, const Sight& now) {
  const Settings settings = state.settings.get();
  const int rate = frame_rate(now);
  bool became_still = false;
  for (const auto& [label, monitor] : wall_pages(shell)) {
    const bool paused = page_paused(settings.paused, now, monitor);
    if (paused != page_paused(settings.paused, was, monitor)) {
      (void)shell.emit_to(label, "wall:pause", Json(paused));
      became_still = became_still || paused;
    }
    if (rate != frame_rate(was)) (void)shell.emit_to(label, "wall:fps", Json(rate));
  }
  // As in `sync_pause`: a page that goes still is worth a picture.
  if (became_still) (void)shell.post([&shell] { take_posters(shell); });
  if (shown_reason(settings, was) != shown_reason(settings, now))
    show_reason(shell, state, settings, now);
}

std::string_view reason_word(PauseReason reason) {
  switch (reason) {
    case PauseReason::full_screen: return "full-screen";
    case PauseReason::locked: return "locked";
    case PauseReason::remote: return "remote-session";
    case PauseReason::power_saver: return "power-saver";
    case PauseReason::covered: return "covered";
    case PauseReason::display_off: return "display-off";
    case PauseReason::none: break;
  }
  return "";
}

// Why pages are paused now, as the log says it; empty while every page plays.
std::string pause_text(Shell& shell, const Settings& settings, const Sight& sight) {
  if (settings.paused) return "user";
  if (sight.every == PauseReason::full_screen) {
    // The application to blame, so that a report of a wallpaper that never
    // plays shows why.
    const std::string culprit = shell.full_screen_culprit();
    return culprit.empty() ? "full-screen" : "full-screen " + culprit;
  }
  if (sight.every != PauseReason::none) return std::string(reason_word(sight.every));
  std::string text;
  for (const auto& [label, monitor] : wall_pages(shell)) {
    if (monitor_covered(sight, monitor)) text += (text.empty() ? "covered " : " ") + label;
  }
  return text;
}

void log_pause(Shell& shell, AppState& state, std::chrono::steady_clock::time_point now) {
  const std::string text = pause_text(shell, state.settings.get(), state.sight.get());
  const auto line = state.pause_line.with(
      [&](PauseLine& pause_line) { return settle_pause_line(pause_line, text, now); });
  if (!line) return;
  if (line->empty())
    shell.log_event(LogKind::resume, "");
  else
    shell.log_event(LogKind::pause, *line);
}

bool layout_changed(Shell& shell, AppState& state) {
  // Same monitors in another order count as a change: labels follow the order.
  return monitor_rects(shell) != state.monitors.get();
}

void check_layout(Shell& shell, AppState& state) {
  // Before the first choice there is nothing to rebuild. With a choice but no
  // wallpaper window (every monitor was gone at the last rebuild), a monitor
  // that comes back must get its wallpaper again.
  if (!wallpaper_wanted(shell, state)) return;
  if (layout_changed(shell, state)) {
    shell.log_event(LogKind::rebuild, "the monitors changed");
    (void)post_create_walls(shell);
  } else if (!state.walls.get().labels.empty()) {
    // The desktop can take the windows without a word (Explorer rebuilding its
    // desktop windows); events ask for this check at once, the cycle catches the rest.
    (void)post_check_walls(shell);
  }
}

}  // namespace

std::optional<std::string> settle_pause_line(PauseLine& line, const std::string& text,
                                             std::chrono::steady_clock::time_point now) {
  if (text != line.pending) {
    line.pending = text;
    line.pending_since = now;
  }
  if (text == line.logged || now - line.pending_since < pause_line_settle) return std::nullopt;
  line.logged = text;
  return text;
}

Playback pause_in_force(AppState& state, const Settings& settings) {
  if (settings.paused) return Playback::paused;
  return playback_of(state.sight.get().every != PauseReason::none);
}

Playback pause_in_force(AppState& state, const Settings& settings, std::size_t monitor) {
  return playback_of(page_paused(settings.paused, state.sight.get(), monitor));
}

int frame_rate(const Sight& sight) {
  return sight.on_battery ? battery_frame_rate : full_frame_rate;
}

PauseReason shown_reason(const Settings& settings, const Sight& sight) {
  if (settings.paused) return PauseReason::none;
  if (sight.every != PauseReason::none) return sight.every;
  const bool any_covered =
      std::find(sight.covered.begin(), sight.covered.end(), true) != sight.covered.end();
  return any_covered ? PauseReason::covered : PauseReason::none;
}

void sync_pause(Shell& shell) {
  const auto state = shell.state<AppState>();
  if (!state) return;
  const Settings settings = state->settings.get();
  const Sight sight = state->sight.get();
  bool any_still = false;
  for (const auto& [label, monitor] : wall_pages(shell)) {
    const bool paused = page_paused(settings.paused, sight, monitor);
    any_still = any_still || paused;
    (void)shell.emit_to(label, "wall:pause", Json(paused));
  }
  // A still wallpaper is the picture the next login shows first.
  if (any_still) (void)shell.post([&shell] { take_posters(shell); });

  // The item's text follows the user pause only, in the language of this moment.
  const TrayTexts texts = tray_texts(ui_language(shell, settings));
  set_item_text(shell, state->pause_item.get(), settings.paused ? texts.resume : texts.pause);
  show_reason(shell, *state, settings, sight);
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

Sight look(Shell& shell) {
  Sight sight;
  const PowerState power = shell.power_state();
  sight.on_battery = power.on_battery;
  // Cheapest first: the last questions walk the windows.
  if (power.display_off) {
    sight.every = PauseReason::display_off;
  } else if (shell.session_locked()) {
    sight.every = PauseReason::locked;
  } else if (shell.remote_session()) {
    sight.every = PauseReason::remote;
  } else if (power.saver) {
    sight.every = PauseReason::power_saver;
  } else if (shell.full_screen_active()) {
    sight.every = PauseReason::full_screen;
  } else {
    sight.covered = shell.covered_monitors();
  }
  return sight;
}

void watch_cycle(Shell& shell, CycleKind kind) {
  const auto state = shell.state<AppState>();
  if (!state) return;
  const Sight now = look(shell);
  const Sight was = state->sight.with([&now](Sight& value) { return std::exchange(value, now); });
  if (was != now) send_changes(shell, *state, was, now);
  const auto time = std::chrono::steady_clock::now();
  log_pause(shell, *state, time);
  if (kind == CycleKind::full) {
    check_layout(shell, *state);
    check_page_beats(shell, time);
  }
}

void wake_watcher(Shell& shell) {
  if (const auto state = shell.state<AppState>()) state->watcher_wake.notify();
}

void watch_loop(Shell& shell) {
  using Clock = std::chrono::steady_clock;
  auto last_full = Clock::now();
  auto last_look = Clock::time_point{};
  for (;;) {
    const auto state = shell.state<AppState>();
    bool woken = false;
    if (state) {
      woken = state->watcher_wake.wait_for(watch_period);
      if (woken && Clock::now() < last_look + settle_time) {
        std::this_thread::sleep_until(last_look + settle_time);
        state->watcher_wake.clear();
      }
    } else {
      std::this_thread::sleep_for(watch_period);
    }
    // Events never replace the periodic cycle: it catches what no event reports.
    const auto now = Clock::now();
    const bool full = !woken || now - last_full >= watch_period;
    if (full) last_full = now;
    last_look = now;
    try {
      watch_cycle(shell, full ? CycleKind::full : CycleKind::sight_only);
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
