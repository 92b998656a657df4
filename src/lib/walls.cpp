// Building the wallpaper windows over the monitors.
#include "lib/walls.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <memory>

#include "lib/init_script.h"
#include "lib/language.h"
#include "lib/page_health.h"
#include "lib/pause.h"
#include "lib/posters.h"
#include "lib/still.h"

namespace eg {

namespace {

// Keeps one page window per monitor in place behind the desktop icons. create_walls tears down the
// old windows, builds new ones and records them as a WallSet in AppState; check_walls later reads
// that record to find windows that were lost. While the desktop is away the new windows stay
// hidden and waiting_since is set, and a later check either attaches them or shows them over the
// desktop. Rebuild times and counts are carried in the same record, so that repeated losses lead
// to growing pauses between rebuilds. The post_ functions hand this work to the shell to run
// later.
constexpr std::string_view wall_prefix = "wall-";
// Rebuilds a minute apart or more are not in a row.
constexpr std::chrono::seconds calm_after{60};

Rect rect_of(const Monitor& monitor) { return monitor.rect; }

// Keeps the order of the listing, so index n means the same monitor in both vectors.
std::vector<Rect> rects_of(const std::vector<Monitor>& monitors) {
  std::vector<Rect> rects;
  rects.reserve(monitors.size());
  std::transform(monitors.begin(), monitors.end(), std::back_inserter(rects), rect_of);
  return rects;
}

// A scale the platform could not give sensibly would put the window at infinity.
double usable_scale(double scale) { return std::isfinite(scale) && scale > 0 ? scale : 1.0; }

// The choice, the pause in force for this monitor and the frame rate when the
// page loads, whenever that is.
std::function<std::string()> wall_script(const std::shared_ptr<AppState>& state,
                                         std::size_t monitor) {
  // The window holds only a weak pointer, so a page script cannot keep the application state
  // alive; once the state is gone the script is empty. Settings are read when the function is
  // called, so a reload picks up the current choice.
  return [weak = std::weak_ptr<AppState>(state), monitor] {
    const auto now = weak.lock();
    if (!now) return std::string();
    const Settings current = now->settings.get();
    return init_script(current, PageMode::wallpaper, pause_in_force(*now, current, monitor),
                       frame_rate(now->sight.get()), motion_in_force(*now, current));
  };
}

WindowOptions wall_options(std::size_t index, const Rect& rect, double scale,
                           const std::string& page, std::function<std::string()> script) {
  WindowOptions options;
  options.label = wall_label(index);
  options.monitor = index;
  options.page = page;
  options.title = "EMBERGLOW wallpaper";
  options.init_script = std::move(script);
  // Monitor rectangles are divided by the scale to get logical units: a monitor 3840 wide at scale
  // 2 gets a window 1920 wide. The caller must pass a finite scale above zero.
  options.position = LogicalPoint{rect.x / scale, rect.y / scale};
  options.inner_size = LogicalSize{rect.width / scale, rect.height / scale};
  options.decorations = Decorations::none;
  options.shadow = Shadow::off;
  options.resizable = Resizable::no;
  options.taskbar = Taskbar::skipped;
  // Created hidden, so that nothing appears over the desktop before place_wall or check_walls
  // decides where the window goes.
  options.visibility = Visibility::hidden;
  options.focus = Focus::leave;
  options.web_process = WebProcess::shared;
  return options;
}

// Goes by the labels the shell reports rather than the recorded WallSet, so a wallpaper window
// missing from the record is removed too.
void destroy_walls(Shell& shell) {
  for (const auto& label : shell.window_labels()) {
    if (is_wall_label(label)) (void)shell.destroy_window(label);
  }
}

// Behind the icons when the desktop takes the window, else shown over the desktop.
void place_wall(Shell& shell, const std::string& label, const Rect& rect) {
  // A window without a native handle, or one the desktop refuses, falls through to being shown.
  const auto handle = shell.native_handle(label);
  if (handle && shell.attach_to_desktop(*handle, rect)) return;
  (void)shell.show_window(label);
}

void show_walls(Shell& shell, const WallSet& walls) {
  for (const auto& label : walls.labels) (void)shell.show_window(label);
}

// The reason a wallpaper window needs a rebuild; empty when it is in place.
std::string trouble_of(Shell& shell, const std::string& label) {
  const auto handle = shell.native_handle(label);
  if (!handle) return label + " was destroyed";
  if (!shell.wall_in_place(*handle)) return label + " left the desktop";
  return {};
}

}  // namespace

std::string wall_label(std::size_t index) {
  return std::string(wall_prefix) + std::to_string(index);
}

bool is_wall_label(std::string_view label) { return label.starts_with(wall_prefix); }

// The whole rest of the label must be a number that fits: "wall-12" gives 12, while "wall-",
// "wall-1x" and an overflowing number give nothing.
std::optional<std::size_t> wall_index(std::string_view label) {
  if (!is_wall_label(label)) return std::nullopt;
  const std::string_view digits = label.substr(wall_prefix.size());
  std::size_t index = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty())
    return std::nullopt;
  return index;
}

bool has_wall_windows(const Shell& shell) {
  const auto labels = shell.window_labels();
  return std::any_of(labels.begin(), labels.end(),
                     [](const std::string& label) { return is_wall_label(label); });
}

bool wallpaper_wanted(const Shell& shell, const AppState& state) {
  return has_wall_windows(shell) || state.settings.get().sid.has_value();
}

std::vector<Rect> monitor_rects(const Shell& shell) {
  const auto monitors = shell.monitors();
  return monitors ? rects_of(*monitors) : std::vector<Rect>{};
}

void create_walls(Shell& shell, DesktopWait wait) {
  const auto state = shell.state<AppState>();
  if (!state) return;
  destroy_walls(shell);
  forget_drawn_pages(shell);
  forget_page_beats(shell);
  // A wait that began with an earlier rebuild keeps its start: the limit holds.
  std::optional<std::chrono::steady_clock::time_point> waiting;
  // With an earlier wait still running, its start is reused; otherwise the wait starts now.
  // Restarting it at each rebuild would let the windows stay hidden past the limit.
  if (wait == DesktopWait::up_to_limit && !shell.desktop_ready())
    waiting = state->walls.get().waiting_since.value_or(std::chrono::steady_clock::now());

  const Settings settings = state->settings.get();
  const std::string page = page_path(ui_language(shell, settings));
  // One listing gives both the rectangles and their scale factors.
  const std::vector<Monitor> monitors = shell.monitors().value_or(std::vector<Monitor>{});
  const std::vector<Rect> rects = rects_of(monitors);
  const WallSet previous = state->walls.get();
  // The rebuild history is copied over because this set replaces the old one whole; without it
  // check_walls would treat each rebuild as the first.
  WallSet built{{}, {}, waiting, previous.last_rebuild, previous.rebuilds_in_a_row};
  // While waiting there is no desktop to prepare; check_walls does it once the desktop is back.
  if (!waiting && !rects.empty()) shell.prepare_desktop();
  for (std::size_t n = 0; n < rects.size(); ++n) {
    const double scale = usable_scale(monitors[n].scale);
    WindowOptions options = wall_options(n, rects[n], scale, page, wall_script(state, n));
    options.poster = poster_for(shell, rects[n]);
    // A monitor whose window cannot be made is left out of both lists, so labels and rects stay in
    // step with each other but can be shorter than the monitor list.
    if (!shell.create_window(options)) continue;
    if (!waiting) place_wall(shell, options.label, rects[n]);
    built.labels.push_back(options.label);
    built.rects.push_back(rects[n]);
  }
  state->walls.set(std::move(built));
  // Records the full layout, including monitors that got no window.
  state->monitors.set(rects);
}

std::chrono::seconds rebuild_wait(int rebuilds_in_a_row) {
  if (rebuilds_in_a_row <= 0) return std::chrono::seconds(0);
  // The wait doubles from 2 seconds: 1 rebuild gives 2, 2 give 4, 5 give 32, and 6 give 64, cut to
  // 60. Capping the doublings at 5 keeps the shift small however high the count goes.
  const int doublings = std::min(rebuilds_in_a_row - 1, 5);
  return std::min(std::chrono::seconds(2 << doublings), std::chrono::seconds(60));
}

Status post_create_walls(Shell& shell) {
  return shell.post([&shell] { create_walls(shell); });
}

void check_walls(Shell& shell, std::chrono::steady_clock::time_point now) {
  const auto state = shell.state<AppState>();
  if (!state) return;
  WallSet walls = state->walls.get();
  if (walls.labels.empty()) return;
  // Waiting windows are handled first and apart, since they are not attached yet and the check
  // below would report them as having left the desktop.
  if (walls.waiting_since) {
    if (shell.desktop_ready()) {
      shell.log_event(LogKind::reattach, "the desktop is back");
      shell.prepare_desktop();
      for (std::size_t n = 0; n < walls.labels.size(); ++n)
        place_wall(shell, walls.labels[n], walls.rects[n]);
    } else if (now - *walls.waiting_since >= desktop_wait_limit) {
      shell.log_event(LogKind::error, "no desktop to attach to: the wallpaper is shown over it");
      show_walls(shell, walls);
    } else {
      return;
    }
    // Ends the wait in both outcomes, so the next check goes on to look at each window.
    walls.waiting_since.reset();
    state->walls.set(std::move(walls));
    return;
  }
  for (const auto& label : walls.labels) {
    const std::string trouble = trouble_of(shell, label);
    if (trouble.empty()) continue;
    // After a calm minute, or with no rebuild so far, the count restarts at 0 and the rebuild
    // happens at once. With 3 in a row, a loss 5 seconds after the last rebuild is left alone, as
    // the wait is 8 seconds.
    const bool calm = !walls.last_rebuild || now - *walls.last_rebuild >= calm_after;
    const int in_a_row = calm ? 0 : walls.rebuilds_in_a_row;
    if (!calm && now - *walls.last_rebuild < rebuild_wait(in_a_row)) return;  // a later check
    shell.log_event(LogKind::rebuild, trouble);
    create_walls(shell, DesktopWait::up_to_limit);
    // Written after create_walls, which has stored a new WallSet; the local copy is out of date by
    // now and must not be stored back.
    state->walls.with([&](WallSet& built) {
      built.last_rebuild = now;
      built.rebuilds_in_a_row = in_a_row + 1;
    });
    return;
  }
}

Status post_check_walls(Shell& shell) {
  return shell.post([&shell] { check_walls(shell); });
}

}  // namespace eg
