// The shells' portable bridge parts: page calls in, replies out, and the
// command runner's three modes with their answers handed back through `post`.
#include <gtest/gtest.h>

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

TEST(PageCall, DecodesCallsAndRejectsEverythingElse) {
  const auto call = parse_page_call(R"({"command":"wall_data","args":{"path":"index.json"}})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->command, "wall_data");
  EXPECT_EQ(call->args, Json({{"path", "index.json"}}));

  const auto bare = parse_page_call(R"({"command":"open_site"})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->args, Json::object()) << "a call without args has an empty object";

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
    if (!arrived_.wait_for(lock, 10s, [&] { return tasks_.size() >= count; })) return false;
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
  Command command(std::string name, CommandMode mode,
                  std::function<CommandResult(Shell&, const Json&)> run) {
    return Command{std::move(name), {{"n", ArgType::u8}}, mode, std::move(run)};
  }
  // The shell is only passed through to the commands here.
  Shell& shell() { return shell_; }

  PostQueue ui;
  CommandRunner runner{[this](std::function<void()> task) { return ui.post(std::move(task)); }};
  eg::testing::FolderShell shell_;
  const std::thread::id ui_thread = std::this_thread::get_id();
};

TEST_F(Runner, EachModeRunsWhereItBelongsAndAnswersOnTheUiThread) {
  std::mutex mutex;
  std::map<std::string, std::thread::id> ran_on;
  auto record = [&](const std::string& name) {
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
    runner.dispatch(name, Json{{"n", 7}}, [&, name](CommandResult result) {
      answered_on[name] = std::this_thread::get_id();
      answers.emplace(name, std::move(result));
    });
  }
  EXPECT_TRUE(answers.contains("now")) << "an immediate command answers within the call";
  EXPECT_FALSE(ran_on.contains("queued")) << "a queued command runs after the call returned";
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
  runner.dispatch("nope", Json::object(), keep);
  runner.dispatch("boom", Json{{"n", "seven"}}, keep);
  ASSERT_EQ(answers.size(), 2u) << "lookup and argument faults answer at once";
  EXPECT_FALSE(answers[0]);
  EXPECT_NE(answers[0].error().find("nope"), std::string::npos) << answers[0].error();
  EXPECT_FALSE(answers[1]);
  runner.dispatch("boom", Json{{"n", 1}}, keep);
  ASSERT_TRUE(ui.run(1));
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[2], CommandResult(std::unexpected("boom failed: disk on fire")));
}

TEST(RunnerLifetime, AJobStillRunningOutlivesItsRunner) {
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
    runner.dispatch("slow", Json::object(), [&](CommandResult) { answered = true; });
    started.get_future().wait();
  }
  held.unlock();
  ASSERT_TRUE(ui.run(1));
  EXPECT_TRUE(answered);
}

}  // namespace
}  // namespace eg
