// Runs the program's page commands by their mode: at once on the GTK thread,
// on a small pool, or on a pool for blocking work; answers on the GTK thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <glib.h>

#include "lib/shell.h"

namespace eg::gtk {

class CommandRunner {
 public:
  using Done = std::function<void(CommandResult)>;  // called on the GTK thread

  CommandRunner();
  ~CommandRunner();
  CommandRunner(const CommandRunner&) = delete;
  CommandRunner& operator=(const CommandRunner&) = delete;

  // The table is fixed before the first call and for the life of the runner.
  void set_commands(Shell& shell, std::vector<Command> commands);

  // GTK thread: finds the command, checks its arguments and runs it.
  void dispatch(const std::string& name, const Json& args, Done done);

 private:
  struct Job;
  static void run_job(gpointer job, gpointer runner);

  Shell* shell_ = nullptr;
  std::vector<Command> commands_;
  GThreadPool* async_pool_ = nullptr;
  GThreadPool* blocking_pool_ = nullptr;
};

}  // namespace eg::gtk
