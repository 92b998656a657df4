// Runs the page's commands by their mode: at once on the UI thread, on a small
// pool, or on a pool for blocking work; answers on the UI thread. Every window
// shell uses it between its bridge and the command table. A page cannot make
// it hold unbounded work: each pool's queue and the UI queue have a limit,
// each window has its share of them, and a full queue or share answers
// "busy" at once.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lib/shell.h"

namespace eg {

class WorkPool;

class CommandRunner {
 public:
  using Done = std::function<void(CommandResult)>;  // called on the UI thread
  // Hands a task to the UI thread; the shell's `post`.
  using Post = std::function<Status(std::function<void()>)>;

  explicit CommandRunner(Post post);
  ~CommandRunner();
  CommandRunner(const CommandRunner&) = delete;
  CommandRunner& operator=(const CommandRunner&) = delete;

  // The table is fixed before the first call and for the life of the runner.
  void set_commands(Shell& shell, std::vector<Command> commands);

  // UI thread: finds the command, checks that the window labelled `label`
  // may call it (and is within its rate) and its arguments, and runs it.
  void dispatch(const std::string& label, const std::string& name, const Json& args, Done done);

 private:
  Status within_rate(const Command& command);

  Post post_;
  Shell* shell_ = nullptr;
  std::vector<Command> commands_;
  // Times of the recent calls of each rate-limited command, admitted and not
  // failed (UI
  // thread); shared with answers that may come after the runner is gone.
  using CallTimes = std::map<std::string, std::deque<std::chrono::steady_clock::time_point>>;
  std::shared_ptr<CallTimes> recent_calls_ = std::make_shared<CallTimes>();
  // Calls admitted and not yet answered, by window, and those on the UI queue
  // (UI thread); shared for the same reason.
  struct Waiting {
    std::map<std::string, std::size_t> by_window;
    std::size_t on_ui = 0;
  };
  std::shared_ptr<Waiting> waiting_ = std::make_shared<Waiting>();
  std::unique_ptr<WorkPool> async_pool_;
  std::unique_ptr<WorkPool> blocking_pool_;
};

}  // namespace eg
