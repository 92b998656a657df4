// Building the wallpaper windows over the monitors.
#include "lib/walls.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "lib/init_script.h"
#include "lib/language.h"
#include "lib/pause.h"

namespace eg {

namespace {

constexpr std::string_view wall_prefix = "wall-";

Rect rect_of(const Monitor& monitor) { return monitor.rect; }

std::vector<Rect> rects_of(const std::vector<Monitor>& monitors) {
  std::vector<Rect> rects;
  rects.reserve(monitors.size());
  std::transform(monitors.begin(), monitors.end(), std::back_inserter(rects), rect_of);
  return rects;
}

// A scale the platform could not give sensibly would put the window at infinity.
double usable_scale(double scale) { return std::isfinite(scale) && scale > 0 ? scale : 1.0; }

WindowOptions wall_options(std::size_t index, const Rect& rect, double scale,
                           const std::string& page, std::function<std::string()> script) {
  WindowOptions options;
  options.label = wall_label(index);
  options.page = page;
  options.title = "EMBERGLOW wallpaper";
  options.init_script = std::move(script);
  options.position = LogicalPoint{rect.x / scale, rect.y / scale};
  options.inner_size = LogicalSize{rect.width / scale, rect.height / scale};
  options.decorations = Decorations::none;
  options.shadow = Shadow::off;
  options.resizable = Resizable::no;
  options.taskbar = Taskbar::skipped;
  options.visibility = Visibility::hidden;
  options.focus = Focus::leave;
  options.web_process = WebProcess::shared;
  return options;
}

void destroy_walls(Shell& shell) {
  for (const auto& label : shell.window_labels()) {
    if (is_wall_label(label)) (void)shell.destroy_window(label);
  }
}

// Behind the icons when the desktop takes the window, else shown over the desktop.
void place_wall(Shell& shell, const std::string& label, const Rect& rect) {
  const auto handle = shell.native_handle(label);
  if (handle && shell.attach_to_desktop(*handle, rect)) return;
  (void)shell.show_window(label);
}

}  // namespace

std::string wall_label(std::size_t index) {
  return std::string(wall_prefix) + std::to_string(index);
}

bool is_wall_label(std::string_view label) { return label.starts_with(wall_prefix); }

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

void create_walls(Shell& shell) {
  const auto state = shell.state<AppState>();
  if (!state) return;
  destroy_walls(shell);

  const Settings settings = state->settings.get();
  const std::string page = page_path(ui_language(shell, settings));
  // The choice and the pause in force when the page loads, whenever that is.
  auto script = [weak = std::weak_ptr<AppState>(state)] {
    const auto now = weak.lock();
    if (!now) return std::string();
    const Settings current = now->settings.get();
    return init_script(current, PageMode::wallpaper, pause_in_force(*now, current));
  };

  // One listing gives both the rectangles and their scale factors.
  const std::vector<Monitor> monitors = shell.monitors().value_or(std::vector<Monitor>{});
  const std::vector<Rect> rects = rects_of(monitors);
  for (std::size_t n = 0; n < rects.size(); ++n) {
    const double scale = usable_scale(monitors[n].scale);
    const WindowOptions options = wall_options(n, rects[n], scale, page, script);
    if (!shell.create_window(options)) continue;
    place_wall(shell, options.label, rects[n]);
  }
  state->monitors.set(rects);
}

Status post_create_walls(Shell& shell) {
  return shell.post([&shell] { create_walls(shell); });
}

void rebuild_walls_for_new_desktop(Shell& shell) {
  const auto state = shell.state<AppState>();
  if (state && wallpaper_wanted(shell, *state)) create_walls(shell);
}

}  // namespace eg
