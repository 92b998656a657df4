// The program's shell configuration and its entry into the shell's loop.
#include "lib/program.h"

#include <iostream>

#include "lib/commands.h"
#include "lib/pause.h"
#include "lib/posters.h"
#include "lib/settings_window.h"
#include "lib/startup.h"
#include "lib/still.h"
#include "lib/walls.h"

namespace eg {

ShellConfig program_config() {
  ShellConfig config;
  config.identifier = "app.emberglow.desktop";
  config.product_name = "EMBERGLOW";
  // A second launch only brings the settings window forward; its arguments mean nothing.
  config.on_second_launch = [](Shell& shell, const std::vector<std::string>&, const std::string&) {
    show_settings_window(shell);
  };
  config.autostart_args = {"--autostart"};
  config.commands = command_table();
  config.on_ready = [](Shell& shell) { return start_up(shell, start_watcher); };
  // Closing the last window carries no code: the program lives on in the tray.
  config.on_exit_requested = [](std::optional<int> code) { return code.has_value(); };
  config.on_desktop_changed = [](Shell& shell) { check_walls(shell); };
  config.on_sight_changed = wake_watcher;
  config.on_motion_changed = follow_system_motion;
  // The wallpaper as it was at the end is the picture the next start shows first.
  config.before_exit = [](Shell& shell, std::function<void()> done) {
    take_posters(shell, std::move(done));
  };
  return config;
}

int run_program(Shell& shell) {
  const auto code = shell.run(program_config());
  if (!code) {
    std::cerr << "error while building EMBERGLOW: " << code.error() << '\n';
    return 1;
  }
  return *code;
}

}  // namespace eg
