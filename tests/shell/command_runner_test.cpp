// The shells' portable bridge parts: page calls in, replies out, and the
// command runner's three modes with their answers handed back through `post`.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "lib/bridge_message.h"
#include "lib/command_runner.h"
#include "lib/shell.h"
#include "settings/folder_shell.h"

namespace eg {
namespace {

using namespace std::chrono_literals;

// Exercises the way a page's call takes: its text is decoded, the runner checks and runs the named
// command, and the answer becomes reply text. PostQueue plays the UI thread, so whatever the
// runner posts waits until the test calls run. Tests that need work to stay unfinished hold a
// mutex that the handlers on other threads wait for, and release it before run, which otherwise
// gives up after ten seconds.
TEST(PageCall, DecodesCallsAndRejectsEverythingElse) {
  const auto call = parse_page_call(R"({"command":"wall_data","args":{"path":"index.json"}})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->command, "wall_data");
  EXPECT_EQ(call->args, Json({{"path", "index.json"}}));

  const auto bare = parse_page_call(R"({"command":"open_site"})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->args, Json::object()) << "a call without args has an empty object";

  // Brackets nested 100,000 deep are balanced JSON, yet must get the same answer as broken text,
  // without exhausting the stack.
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  const std::string deep_args = R"({"command":"wall_data","args":)" + deep + "}";
  for (const std::string& text : std::vector<std::string>{
           "", deep_args, "null", "[]", "\"wall_data\"", R"({"args":{}})", R"({"command":7})",
           R"({"command":"x")", "{\"command\":\"x\"} tail"}) {
    const auto bad = parse_page_call(text);
    ASSERT_FALSE(bad) << text;
    EXPECT_EQ(bad.error(), "invalid message") << text;
  }
}

TEST(ReplyText, EmptyForNoValueAndValidJsonEvenFromBadUtf8) {
  EXPECT_EQ(reply_text(std::nullopt), "");
  EXPECT_EQ(reply_text(Json{{"b", 1}, {"a", nullptr}}), R"({"a":null,"b":1})");
  // The bytes 0xff and 0xfe occur in no valid UTF-8, and Json's plain dump() would throw on them.
  const std::string text = reply_text(Json{{"s", std::string("ok \xff\xfe end")}});
  EXPECT_FALSE(Json::parse(text, nullptr, false).is_discarded()) << text;
}

// A stand-in UI thread: posted tasks wait in a queue until the test runs them.
class PostQueue {
 public:
  Status post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    arrived_.notify_all();
    return {};
  }
  // Waits for `count` tasks and runs them on the calling thread.
  bool run(std::size_t count) {
    std::unique_lock lock(mutex_);
    // The deadline turns a task that never comes into a failed test instead of a hang.
    if (!arrived_.wait_for(lock, 10s, [&] { return tasks_.size() >= count; })) return false;
    // Takes everything queued, even beyond `count`, and lets go of the lock before running it: a
    // task that posts again would otherwise lock the mutex twice. What it posts waits for the next
    // run.
    auto tasks = std::move(tasks_);
    tasks_.clear();
    lock.unlock();
    for (auto& task : tasks) task();
    return true;
  }
  std::size_t size() {
    std::lock_guard lock(mutex_);
    return tasks_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::function<void()>> tasks_;
};

class Runner : public ::testing::Test {
 protected:
  // Each command takes one argument, `n`, from 0 to 255, so a call can be refused for its
  // arguments.
  Command command(std::string name, CommandMode mode,
                  std::function<CommandResult(Shell&, const Json&)> run) {
    return Command{std::move(name), {{"n", ArgType::u8}}, mode, std::move(run)};
  }
  // The shell is only passed through to the commands here.
  Shell& shell() { return shell_; }

  PostQueue ui;
  // Declared after `ui`, so it is destroyed first and the queue it posts to is still there.
  CommandRunner runner{[this](std::function<void()> task) { return ui.post(std::move(task)); }};
  eg::testing::FolderShell shell_;
  const std::thread::id ui_thread = std::this_thread::get_id();
};

TEST_F(Runner, EachModeRunsWhereItBelongsAndAnswersOnTheUiThread) {
  std::mutex mutex;
  std::map<std::string, std::thread::id> ran_on;
  auto record = [&](const std::string& name) {
    // `name` is copied because the handler outlives the reference passed to `record`.
    return [&, name](Shell&, const Json& args) -> CommandResult {
      std::lock_guard lock(mutex);
      ran_on[name] = std::this_thread::get_id();
      return std::optional<Json>(args.at("n"));
    };
  };
  runner.set_commands(shell(), {command("now", CommandMode::immediate, record("now")),
                                command("queued", CommandMode::ui_queue, record("queued")),
                                command("async", CommandMode::async, record("async")),
                                command("blocking", CommandMode::blocking, record("blocking"))});
  std::map<std::string, std::thread::id> answered_on;
  std::map<std::string, CommandResult> answers;
  for (const std::string name : {"now", "queued", "async", "blocking"}) {
    runner.dispatch("settings", name, Json{{"n", 7}}, [&, name](CommandResult result) {
      answered_on[name] = std::this_thread::get_id();
      answers.emplace(name, std::move(result));
    });
  }
  EXPECT_TRUE(answers.contains("now")) << "an immediate command answers within the call";
  EXPECT_FALSE(ran_on.contains("queued")) << "a queued command runs after the call returned";
  // Three tasks, one for each command that is not immediate: the queued command, which runs and
  // answers in its task, and the answers of the two that ran on other threads.
  ASSERT_TRUE(ui.run(3));
  for (const std::string name : {"now", "queued", "async", "blocking"}) {
    ASSERT_TRUE(answers.contains(name)) << name;
    EXPECT_EQ(answers.at(name), CommandResult(std::optional<Json>(7))) << name;
    EXPECT_EQ(answered_on.at(name), ui_thread) << name;
  }
  EXPECT_EQ(ran_on.at("now"), ui_thread);
  EXPECT_EQ(ran_on.at("queued"), ui_thread);
  EXPECT_NE(ran_on.at("async"), ui_thread);
  EXPECT_NE(ran_on.at("blocking"), ui_thread);
}

TEST_F(Runner, FaultsBecomeErrorTexts) {
  runner.set_commands(
      shell(), {command("boom", CommandMode::async, [](Shell&, const Json&) -> CommandResult {
        throw std::runtime_error("disk on fire");
      })});
  std::vector<CommandResult> answers;
  auto keep = [&](CommandResult result) { answers.push_back(std::move(result)); };
  runner.dispatch("settings", "nope", Json::object(), keep);
  // "seven" is no u8, so the handler that throws is never reached.
  runner.dispatch("settings", "boom", Json{{"n", "seven"}}, keep);
  ASSERT_EQ(answers.size(), 2u) << "lookup and argument faults answer at once";
  EXPECT_FALSE(answers[0]);
  EXPECT_NE(answers[0].error().find("nope"), std::string::npos) << answers[0].error();
  EXPECT_FALSE(answers[1]);
  // Valid arguments reach the handler; its exception comes back through the queue as an error that
  // holds the exception's text.
  runner.dispatch("settings", "boom", Json{{"n", 1}}, keep);
  ASSERT_TRUE(ui.run(1));
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[2], CommandResult(std::unexpected("boom failed: disk on fire")));
}

TEST_F(Runner, RefusesOtherWindowsAndCallsBeyondTheRate) {
  auto value = [](Shell&, const Json& args) -> CommandResult {
    // n = 0 makes a call that runs but fails, to tell it from one that is refused beforehand.
    if (args.at("n") == 0) return std::unexpected(std::string("bad n"));
    return std::optional<Json>(1);
  };
  Command limited = command("limited", CommandMode::immediate, value);
  limited.max_per_minute = 3;
  Command pages = command("pages", CommandMode::immediate, value);
  pages.callers = Callers::every_page;
  runner.set_commands(shell(), {limited, pages});
  std::vector<CommandResult> answers;
  auto keep = [&](CommandResult result) { answers.push_back(std::move(result)); };

  // The default for `callers` keeps wall-0 out, while every_page lets it in; a window named
  // `other` is refused even then.
  runner.dispatch("wall-0", "limited", Json{{"n", 1}}, keep);
  runner.dispatch("wall-0", "pages", Json{{"n", 1}}, keep);
  runner.dispatch("other", "pages", Json{{"n", 1}}, keep);
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0], CommandResult(std::unexpected(
                            std::string("command `limited` is not allowed in this window"))));
  EXPECT_TRUE(answers[1]);
  EXPECT_FALSE(answers[2]);

  answers.clear();
  // Refused arguments and failed calls do not count.
  runner.dispatch("settings", "limited", Json{{"n", "bad"}}, keep);
  // Four failures, one more than the limit of 3: if they counted, the calls below would be refused
  // from the first.
  for (int i = 0; i < 4; ++i) runner.dispatch("settings", "limited", Json{{"n", 0}}, keep);
  answers.clear();
  // With a limit of 3, calls 0 to 2 succeed and 3 and 4 are refused.
  for (int i = 0; i < 5; ++i) runner.dispatch("settings", "limited", Json{{"n", 1}}, keep);
  ASSERT_EQ(answers.size(), 5u);
  for (int i = 0; i <= 2; ++i) EXPECT_TRUE(answers[i]) << i;
  for (int i = 3; i <= 4; ++i) {
    ASSERT_FALSE(answers[i]) << i;
    EXPECT_EQ(answers[i].error(), "command `limited` was called too often; try again later");
  }
}

TEST_F(Runner, AFullQueueAnswersBusyAtOnce) {
  // Every worker held, then the queue filled by several windows: the next
  // call is refused at once instead of holding more work, and the held ones
  // all finish later.
  std::mutex gate;
  // Locked before any call, so no handler can finish until the test unlocks it.
  std::unique_lock held(gate);
  Command slow = command("held", CommandMode::blocking, [&](Shell&, const Json&) -> CommandResult {
    std::lock_guard wait(gate);
    return std::optional<Json>(1);
  });
  slow.callers = Callers::every_page;
  runner.set_commands(shell(), {slow});
  std::vector<CommandResult> refused;
  int calls = 0;
  // Accepted calls answer only through ui.run, so the first answer seen here is the refusal; 1000
  // stops the loop if none comes.
  while (refused.empty() && calls < 1000) {
    // Turning through ten windows keeps each within its own share: one window alone is refused
    // within 32 calls, as the next test shows, and could not reach the 60 asked for below.
    const std::string window = "wall-" + std::to_string(calls % 10);
    ++calls;
    runner.dispatch(window, "held", Json{{"n", 1}},
                    [&](CommandResult result) { refused.push_back(std::move(result)); });
  }
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0], CommandResult(std::unexpected(std::string("held failed: busy"))));
  EXPECT_GE(calls, 60) << "the limit is far beyond what the pages ask for";
  EXPECT_LE(calls, 200);
  held.unlock();
  // The last call was the refused one, so calls - 1 answers are due.
  ASSERT_TRUE(ui.run(static_cast<std::size_t>(calls - 1)));
}

// One window flooding its calls (a page gone wrong) fills only its own share:
// the other windows' calls still run, and its share comes back as its calls end.
TEST_F(Runner, OneWindowCannotMakeTheOthersBusy) {
  for (const CommandMode mode :
       {CommandMode::blocking, CommandMode::async, CommandMode::ui_queue}) {
    SCOPED_TRACE(static_cast<int>(mode));
    std::mutex gate;
    std::unique_lock held(gate);
    Command slow = command("held", mode, [&](Shell&, const Json&) -> CommandResult {
      // A queued command needs no gate: it waits in `ui` until the test calls run.
      if (mode != CommandMode::ui_queue) {
        std::lock_guard wait(gate);  // until the test lets go
      }
      return std::optional<Json>(1);
    });
    slow.callers = Callers::every_page;
    runner.set_commands(shell(), {slow});
    std::vector<CommandResult> flood;
    int calls = 0;
    while (flood.empty() && calls < 1000) {
      ++calls;
      runner.dispatch("wall-0", "held", Json{{"n", 1}},
                      [&](CommandResult result) { flood.push_back(std::move(result)); });
    }
    ASSERT_EQ(flood.size(), 1u);
    EXPECT_EQ(flood[0], CommandResult(std::unexpected(std::string("held failed: busy"))));
    EXPECT_GE(calls, 8) << "a page's own loads fit in its share";
    EXPECT_LE(calls, 32) << "a share well below the whole queue";

    std::vector<CommandResult> others;
    for (const std::string window : {"wall-1", "wall-2", "settings"}) {
      runner.dispatch(window, "held", Json{{"n", 1}},
                      [&](CommandResult result) { others.push_back(std::move(result)); });
    }
    EXPECT_TRUE(others.empty()) << "the other windows' calls wait their turn";
    held.unlock();
    // Every accepted call is due: had the flood been refused at call 20, that is 19 and the three
    // others, 22 in all. Draining the queue also leaves nothing over for the next mode.
    ASSERT_TRUE(ui.run(static_cast<std::size_t>(calls - 1 + 3)));
    ASSERT_EQ(others.size(), 3u);
    for (const auto& answer : others) EXPECT_TRUE(answer);

    // Answered: the flooding window has its share again.
    flood.clear();
    runner.dispatch("wall-0", "held", Json{{"n", 1}},
                    [&](CommandResult result) { flood.push_back(std::move(result)); });
    ASSERT_TRUE(ui.run(1));
    ASSERT_EQ(flood.size(), 1u);
    EXPECT_TRUE(flood[0]);
  }
}

// A burst of calls to a rate-limited command on the UI queue, all made before
// the UI thread runs any: held to the rate when they arrive, not when they end.
TEST_F(Runner, ARateIsCountedWhenTheCallsArrive) {
  // A plain int will do, since queued commands run on the test's own thread.
  int ran = 0;
  Command limited = command("limited", CommandMode::ui_queue, [&](Shell&, const Json&) {
    ++ran;
    return CommandResult(std::optional<Json>(1));
  });
  limited.max_per_minute = 4;
  runner.set_commands(shell(), {limited});
  std::vector<CommandResult> answers;
  for (int i = 0; i < 50; ++i) {
    runner.dispatch("settings", "limited", Json{{"n", 1}},
                    [&](CommandResult result) { answers.push_back(std::move(result)); });
  }
  // Four calls take up the limit as they arrive, so 50 - 4 = 46 are refused inside dispatch,
  // before the handler has run once.
  EXPECT_EQ(answers.size(), 46u) << "refused at once";
  EXPECT_EQ(ui.size(), 4u);
  ASSERT_TRUE(ui.run(4));
  EXPECT_EQ(ran, 4);
  ASSERT_EQ(answers.size(), 50u);
  EXPECT_EQ(std::count_if(answers.begin(), answers.end(), [](const auto& a) { return !a; }), 46);
}

TEST(RunnerLifetime, AJobStillRunningOutlivesItsRunner) {
  // What the job touches is declared outside the block, so it outlives the runner.
  PostQueue ui;
  std::mutex gate;
  std::unique_lock held(gate);
  std::promise<void> started;
  bool answered = false;
  eg::testing::FolderShell shell;
  {
    CommandRunner runner{[&](std::function<void()> task) { return ui.post(std::move(task)); }};
    runner.set_commands(
        shell,
        {Command{"slow", {}, CommandMode::blocking, [&](Shell&, const Json&) -> CommandResult {
                   started.set_value();
                   std::lock_guard wait(gate);  // until the runner is gone
                   return std::optional<Json>();
                 }}});
    runner.dispatch("settings", "slow", Json::object(), [&](CommandResult) { answered = true; });
    // Makes sure the job is running before the block ends; otherwise the runner might go while the
    // job was still waiting to start.
    started.get_future().wait();
  }
  // The runner's destructor has already returned while the job was blocked. If it waited for its
  // jobs, it would never return, since the gate opens only here.
  held.unlock();
  // The answer still arrives through `ui`, although the runner that took the call is gone.
  ASSERT_TRUE(ui.run(1));
  EXPECT_TRUE(answered);
}

}  // namespace
}  // namespace eg
