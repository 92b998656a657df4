// Command dispatch over two GLib thread pools.
#include "platform/linux/command_runner.h"

#include <memory>

#include "lib/command_args.h"
#include "platform/linux/ui_thread.h"

namespace eg::gtk {
namespace {

// Async commands only hand work around; blocking ones wait on the network.
constexpr int async_threads = 2;
constexpr int blocking_threads = 8;

// Turns an exception from a command into an error result naming the command, so the caller's done
// callback still gets an answer.
CommandResult run_command(const Command& command, Shell& shell, const Json& args) {
  try {
    return command.run(shell, args);
  } catch (const std::exception& e) {
    return std::unexpected(command.name + " failed: " + e.what());
  } catch (...) {
    return std::unexpected(command.name + " failed");
  }
}

// Throws when GLib cannot make the pool, so a constructed runner has both pools. The error text is
// copied before the error is freed.
GThreadPool* new_pool(GFunc run, gpointer runner, int threads) {
  GError* error = nullptr;
  GThreadPool* pool = g_thread_pool_new(run, runner, threads, FALSE, &error);
  if (!pool) {
    std::string text = error ? error->message : "thread pool";
    g_clear_error(&error);
    throw std::runtime_error(text);
  }
  return pool;
}

}  // namespace

// The command pointer refers into the runner's own list, while the arguments are a copy that
// outlives the dispatch call.
struct CommandRunner::Job {
  const Command* command;
  Json args;
  Done done;
};

CommandRunner::CommandRunner()
    : async_pool_(new_pool(&CommandRunner::run_job, this, async_threads)),
      blocking_pool_(new_pool(&CommandRunner::run_job, this, blocking_threads)) {}

CommandRunner::~CommandRunner() {
  // Queued work is dropped; running jobs finish on their own threads.
  g_thread_pool_free(async_pool_, TRUE, FALSE);
  g_thread_pool_free(blocking_pool_, TRUE, FALSE);
}

// Must come before the first dispatch, which otherwise answers with the unknown-command error.
// Replacing the list invalidates the command pointers held by jobs, so none may be queued or
// running then.
void CommandRunner::set_commands(Shell& shell, std::vector<Command> commands) {
  shell_ = &shell;
  commands_ = std::move(commands);
}

void CommandRunner::dispatch(const std::string& name, const Json& args, Done done) {
  const Command* command = find_command(commands_, name);
  if (!command || !shell_) return done(std::unexpected(unknown_command_error(name)));
  // Arguments are checked on the calling thread, so a bad call is answered at once and takes no
  // pool thread.
  if (auto checked = check_args(*command, args); !checked) {
    return done(std::unexpected(checked.error()));
  }
  // Runs on the caller's thread, and done is called before dispatch returns.
  if (command->mode == CommandMode::immediate) return done(run_command(*command, *shell_, args));

  auto* pool = command->mode == CommandMode::blocking ? blocking_pool_ : async_pool_;
  auto job = std::make_unique<Job>(Job{command, args, std::move(done)});
  GError* error = nullptr;
  if (!g_thread_pool_push(pool, job.get(), &error)) {
    std::string text = error ? error->message : "thread pool";
    g_clear_error(&error);
    return job->done(std::unexpected(name + " failed: " + text));
  }
  job.release();  // owned by the pool thread now
}

// Runs on a pool thread and takes the job back into a unique pointer, which frees it on every way
// out. The result and the callback are moved into run_later rather than done being called from the
// pool thread.
void CommandRunner::run_job(gpointer data, gpointer runner) {
  std::unique_ptr<Job> job(static_cast<Job*>(data));
  auto* self = static_cast<CommandRunner*>(runner);
  guarded("command job", [&] {
    auto result = run_command(*job->command, *self->shell_, job->args);
    run_later([done = std::move(job->done), result = std::move(result)]() mutable {
      done(std::move(result));
    });
  });
}

}  // namespace eg::gtk
