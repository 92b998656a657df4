// Command dispatch over two pools of worker threads.
#include "lib/command_runner.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "lib/command_args.h"

namespace eg {

// A fixed-size pool whose threads start only when work is waiting and no
// thread is idle, so a program that never runs a command starts none. Its
// threads share the queue's state, so a pool may be destroyed while a job
// still runs: queued jobs are dropped, running ones finish on their own.
class WorkPool {
 public:
  WorkPool(std::size_t max_threads, std::size_t max_queued) : shared_(std::make_shared<Shared>()) {
    shared_->max_threads = max_threads;
    shared_->max_queued = max_queued;
  }
  ~WorkPool() {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
    shared_->queue.clear();
    shared_->wake.notify_all();
  }
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  Status push(std::function<void()> job) {
    std::lock_guard lock(shared_->mutex);
    if (shared_->stopping) return std::unexpected(std::string("the program is ending"));
    if (shared_->queue.size() >= shared_->max_queued) return std::unexpected(std::string("busy"));
    shared_->queue.push_back(std::move(job));
    if (shared_->idle == 0 && shared_->threads < shared_->max_threads) {
      try {
        std::thread(&WorkPool::work, shared_).detach();
        ++shared_->threads;
      } catch (const std::system_error& e) {
        // A thread that could not start leaves the job to the running ones.
        if (shared_->threads == 0) {
          shared_->queue.pop_back();
          return std::unexpected(std::string(e.what()));
        }
      }
    }
    shared_->wake.notify_one();
    return {};
  }

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;
    std::size_t max_threads = 1;
    std::size_t max_queued = 1;
    std::size_t threads = 0;
    std::size_t idle = 0;
    bool stopping = false;
  };

  static void work(std::shared_ptr<Shared> shared) {
    std::unique_lock lock(shared->mutex);
    for (;;) {
      ++shared->idle;
      shared->wake.wait(lock, [&] { return shared->stopping || !shared->queue.empty(); });
      --shared->idle;
      if (shared->stopping) return;
      auto job = std::move(shared->queue.front());
      shared->queue.pop_front();
      lock.unlock();
      try {
        job();
      } catch (...) {
        // A job's own faults are answered inside it; nothing may end the thread.
      }
      lock.lock();
    }
  }

  std::shared_ptr<Shared> shared_;
};

namespace {

// Async commands only hand work around; blocking ones wait on the network.
constexpr std::size_t async_threads = 2;
constexpr std::size_t blocking_threads = 8;
// Waiting calls beyond the running ones: a page loads three files at a time,
// so this is far beyond what the pages of every monitor ask for together.
constexpr std::size_t max_queued_calls = 64;
// One window's share of the calls waiting or running: a quarter of a queue.
constexpr std::size_t max_calls_per_window = max_queued_calls / 4;
constexpr auto rate_window = std::chrono::minutes(1);

CommandResult run_command(const Command& command, Shell& shell, const Json& args) {
  try {
    return command.run(shell, args);
  } catch (const std::exception& e) {
    return std::unexpected(command.name + " failed: " + e.what());
  } catch (...) {
    return std::unexpected(command.name + " failed");
  }
}

}  // namespace

CommandRunner::CommandRunner(Post post)
    : post_(std::move(post)),
      async_pool_(std::make_unique<WorkPool>(async_threads, max_queued_calls)),
      blocking_pool_(std::make_unique<WorkPool>(blocking_threads, max_queued_calls)) {}

CommandRunner::~CommandRunner() = default;

void CommandRunner::set_commands(Shell& shell, std::vector<Command> commands) {
  shell_ = &shell;
  commands_ = std::move(commands);
}

Status CommandRunner::within_rate(const Command& command) {
  auto& times = (*recent_calls_)[command.name];
  const auto now = std::chrono::steady_clock::now();
  while (!times.empty() && now - times.front() >= rate_window) times.pop_front();
  if (times.size() >= command.max_per_minute) {
    return std::unexpected("command `" + command.name + "` was called too often; try again later");
  }
  return {};
}

void CommandRunner::dispatch(const std::string& label, const std::string& name, const Json& args,
                             Done done) {
  const Command* command = find_command(commands_, name);
  if (!command || !shell_) return done(std::unexpected(unknown_command_error(name)));
  if (auto allowed = check_caller(*command, label); !allowed) {
    return done(std::unexpected(allowed.error()));
  }
  if (auto checked = check_args(*command, args); !checked) {
    return done(std::unexpected(checked.error()));
  }
  if (command->notice) {
    command->notice(*shell_, label, args);
    return done(std::optional<Json>{});
  }
  if (command->max_per_minute > 0) {
    if (auto rate = within_rate(*command); !rate) return done(std::unexpected(rate.error()));
    // Counted when admitted, so a burst that arrives before the first call has
    // run is held to the rate too; a call that fails (a refused path) gives its
    // place back.
    const auto admitted = std::chrono::steady_clock::now();
    (*recent_calls_)[command->name].push_back(admitted);
    done = [recent = recent_calls_, name = command->name, admitted,
            done = std::move(done)](CommandResult result) {
      if (!result) {
        auto& times = (*recent)[name];
        if (const auto it = std::find(times.begin(), times.end(), admitted); it != times.end())
          times.erase(it);
      }
      done(std::move(result));
    };
  }
  if (command->mode == CommandMode::immediate) return done(run_command(*command, *shell_, args));

  // Each window has its share of the waiting work, so one that floods its
  // calls is told "busy" while the others' calls still get through.
  const bool on_ui = command->mode == CommandMode::ui_queue;
  if (waiting_->by_window[label] >= max_calls_per_window ||
      (on_ui && waiting_->on_ui >= max_queued_calls)) {
    return done(std::unexpected(name + " failed: busy"));
  }
  ++waiting_->by_window[label];
  if (on_ui) ++waiting_->on_ui;
  done = [waiting = waiting_, label, on_ui, done = std::move(done)](CommandResult result) {
    if (--waiting->by_window[label] == 0) waiting->by_window.erase(label);
    if (on_ui) --waiting->on_ui;
    done(std::move(result));
  };
  if (command->mode == CommandMode::ui_queue) {
    auto task = [command = *command, shell = shell_, args, done]() mutable {
      done(run_command(command, *shell, args));
    };
    if (auto posted = post_(std::move(task)); !posted)
      done(std::unexpected(name + " failed: " + posted.error()));
    return;
  }

  auto& pool = command->mode == CommandMode::blocking ? *blocking_pool_ : *async_pool_;
  // The job keeps its own copy of the command: it may outlive the runner.
  auto job = [command = *command, shell = shell_, args, post = post_, done]() mutable {
    auto result = run_command(command, *shell, args);
    (void)post([done = std::move(done), result = std::move(result)]() mutable {
      done(std::move(result));
    });
  };
  if (auto pushed = pool.push(std::move(job)); !pushed) {
    done(std::unexpected(name + " failed: " + pushed.error()));
  }
}

}  // namespace eg
