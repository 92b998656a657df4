// Showing or making the settings window.
#include "lib/settings_window.h"

#include <algorithm>

#include "lib/app_state.h"
#include "lib/init_script.h"
#include "lib/language.h"
#include "lib/still.h"

namespace eg {

namespace {

bool window_exists(const Shell& shell, const std::string& label) {
  const auto labels = shell.window_labels();
  return std::find(labels.begin(), labels.end(), label) != labels.end();
}

void bring_forward(Shell& shell, const std::string& label) {
  // Each step runs whatever became of the one before, since the results are dropped. A window
  // whose minimised state cannot be read counts as not minimised, so it is still shown and
  // focused.
  if (shell.is_minimized(label).value_or(false)) (void)shell.restore_window(label);
  (void)shell.show_window(label);
  (void)shell.focus_window(label);
}

WindowOptions settings_options(const Shell& shell, const Settings& settings) {
  const std::string code = ui_language(shell, settings);
  WindowOptions options;
  options.label = settings_label;
  options.page = page_path(code);
  // The title is set once here, from the language of the settings passed in; unlike the start-up
  // script, it is not worked out again on a page reload.
  options.title = tray_texts(code).title;
  // The picker's preview plays even while the desktop wallpaper is paused.
  options.init_script = [state = std::weak_ptr<AppState>(shell.state<AppState>()), settings] {
    // The closure holds the state weakly, so a window's options never keep it alive. Once the
    // state is gone, a reload falls back on the settings copied when the window was made.
    const auto now = state.lock();
    if (!now) return init_script(settings, PageMode::picker, Playback::playing);
    const Settings current = now->settings.get();
    return init_script(current, PageMode::picker, Playback::playing, full_frame_rate,
                       motion_in_force(*now, current));
  };
  options.inner_size = LogicalSize{1280, 800};
  options.min_inner_size = LogicalSize{900, 600};
  options.position = std::nullopt;  // centred
  return options;
}

}  // namespace

void show_settings_window(Shell& shell) {
  if (window_exists(shell, settings_label)) {
    bring_forward(shell, settings_label);
    return;
  }
  // Without a registered state there are no settings to build from, so no window is made.
  const auto state = shell.state<AppState>();
  if (!state) return;
  (void)shell.create_window(settings_options(shell, state->settings.get()));
}

}  // namespace eg
