// Showing or making the settings window.
#include "lib/settings_window.h"

#include <algorithm>

#include "lib/app_state.h"
#include "lib/bridge.h"
#include "lib/language.h"

namespace eg {

namespace {

bool window_exists(const Shell& app, const std::string& label) {
  const auto labels = app.window_labels();
  return std::find(labels.begin(), labels.end(), label) != labels.end();
}

void bring_forward(Shell& app, const std::string& label) {
  if (app.is_minimized(label).value_or(false)) (void)app.restore_window(label);
  (void)app.show_window(label);
  (void)app.focus_window(label);
}

WindowOptions settings_options(const Shell& app, const Settings& settings) {
  const std::string code = ui_language(app, settings);
  WindowOptions options;
  options.label = settings_label;
  options.page = page_path(code);
  options.title = tray_texts(code).title;
  // The picker's preview plays even while the desktop wallpaper is paused.
  options.init_script = init_script(settings, PageMode::picker, Playback::playing);
  options.inner_size = LogicalSize{1280, 800};
  options.min_inner_size = LogicalSize{900, 600};
  options.position = std::nullopt;  // centred
  return options;
}

}  // namespace

void show_settings_window(Shell& app) {
  if (window_exists(app, settings_label)) {
    bring_forward(app, settings_label);
    return;
  }
  const auto state = app.state<AppState>();
  if (!state) return;
  (void)app.create_window(settings_options(app, state->settings.get()));
}

}  // namespace eg
