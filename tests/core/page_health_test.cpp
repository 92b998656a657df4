// What the wallpaper pages tell the program about their picture, the check
// that reloads a page that stopped drawing, and the log's pause lines.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "core_fixture.h"
#include "lib/command_runner.h"
#include "lib/commands.h"
#include "lib/page_health.h"
#include "lib/pause.h"
#include "lib/walls.h"

namespace eg {
namespace {

using namespace std::chrono_literals;
using test::chosen;
using Clock = std::chrono::steady_clock;

// Each test on this fixture starts with two monitors, so with the pages wall-0 and wall-1, and
// with records cleared of their creation. tell() speaks for a page through the real command table,
// and reloads() reads from the journal what came of it.
class PageHealth : public test::CoreTest {
 protected:
  void SetUp() override {
    state = install(chosen("1", "de_nuke"));
    shell.monitor_list = {{0, 0, 800, 600, 1.0}, {800, 0, 800, 600, 1.0}};
    create_walls(shell);
    shell.clear_records();
  }
  // Nothing here runs posted tasks, so the command must answer before dispatch() returns. Without
  // an answer the check fails and the caller gets an error result, not an empty optional.
  CommandResult tell(const std::string& label, const Json& args) {
    CommandRunner runner([this](std::function<void()> task) { return shell.post(task); });
    runner.set_commands(shell, command_table());
    std::optional<CommandResult> answer;
    runner.dispatch(label, "page_health", args, [&](CommandResult r) { answer = r; });
    EXPECT_TRUE(answer);
    return answer.value_or(std::unexpected(std::string("no answer")));
  }
  std::vector<std::string> reloads() const {
    std::vector<std::string> out;
    for (const auto& entry : shell.journal())
      if (entry.starts_with("reload_page ")) out.push_back(entry);
    return out;
  }
  std::shared_ptr<AppState> state;
};

TEST_F(PageHealth, NoticesGoToTheLogAndAReloadRequestReloadsThatPage) {
  struct Row {
    Json args;
    std::vector<std::string> lines;
  };
  // A line break in `why` becomes a space, which keeps one notice on one log line. A `why` that is
  // not a string counts as absent, and an unknown `what` such as "sing" is accepted in silence, so
  // neither makes the call fail.
  const std::vector<Row> rows = {
      {{{"what", "lost"}}, {"page wall-1: the WebGL context was lost"}},
      {{{"what", "restored"}, {"why", "on a new canvas"}},
       {"page wall-1: drawing again: on a new canvas"}},
      {{{"what", "no_webgl"}, {"why", "GPU on the\nblocklist"}},
       {"page wall-1: no WebGL (GPU on the blocklist); drawing in 2D"}},
      {{{"what", "no_webgl"}}, {"page wall-1: no WebGL (no reason given); drawing in 2D"}},
      {{{"what", "reload"}, {"why", "lost for good"}},
       {"reload wall-1: the page asked (lost for good)"}},
      {{{"what", "alive"}, {"frames", 12}}, {}},
      {{{"what", "hidden"}}, {}},
      {{{"what", "sing"}}, {}},
      {{{"what", "lost"}, {"why", 5}}, {"page wall-1: the WebGL context was lost"}},
  };
  for (const auto& row : rows) {
    shell.clear_records();
    const std::size_t before = shell.log_lines().size();
    const auto answer = tell("wall-1", row.args);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_FALSE(answer->has_value()) << "a notice answers no value";
    const auto lines = shell.log_lines();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + before, lines.end()), row.lines)
        << row.args.dump();
    // No posted task is run before this check, so the reload must already be in the journal when
    // the command has answered.
    EXPECT_EQ(reloads().size(), row.args["what"] == "reload" ? 1u : 0u) << row.args.dump();
  }
}

TEST_F(PageHealth, APageCannotFloodTheLogNorCallWithoutItsWhat) {
  // 5000 characters of `why` must come out as a line under 300, so the text is cut before it is
  // logged.
  const auto answer = tell("wall-0", {{"what", "no_webgl"}, {"why", std::string(5000, 'x')}});
  ASSERT_TRUE(answer);
  EXPECT_LT(shell.log_lines().back().size(), 300u);
  EXPECT_EQ(tell("wall-0", Json::object()).error(),
            "invalid args `what` for command `page_health`: missing key");
  EXPECT_EQ(tell("wall-0", {{"what", 3}}).error(),
            "invalid args `what` for command `page_health`: expected a string");
  // Valid arguments do not help here: the label alone decides the refusal, and the last check
  // shows that no reload slipped through.
  EXPECT_EQ(tell("elsewhere", {{"what", "reload"}}).error(),
            "command `page_health` is not allowed in this window");
  EXPECT_TRUE(reloads().empty());
}

TEST(PageStalled, DecidesFromTheLastBeatAndTheTimeItBeganToPlay) {
  const auto t0 = Clock::now();
  struct Step {
    Clock::duration at;
    bool should_play;
    bool stalled;
  };
  struct Row {
    const char* name;
    bool watched;
    std::vector<Step> steps;
  };
  const std::vector<Row> rows = {
      {"beats now, silent 14 s then 15 s",
       true,
       {{0s, true, false}, {14s, true, false}, {15s, true, true}}},
      {"never beat: not watched", false, {{0s, true, false}, {60s, true, false}}},
      {"paused from 10 s: never stalled while paused",
       true,
       {{0s, true, false}, {10s, false, false}, {40s, false, false}}},
      {"resumed at 40 s: 15 s from the resume",
       true,
       {{0s, true, false},
        {10s, false, false},
        {40s, true, false},
        {54s, true, false},
        {55s, true, true}}},
  };
  for (const auto& row : rows) {
    // One beat goes through all steps of its row, because an earlier step decides a later one. In
    // the last row the only beat is at 0 s, yet 54 s is not stalled: play was seen to resume at 40
    // s, so the limit falls at 40 + 15 = 55 s.
    PageBeat beat;
    beat.watched = row.watched;
    beat.last = t0;
    for (const auto& step : row.steps) {
      EXPECT_EQ(page_stalled(beat, step.should_play, t0 + step.at), step.stalled)
          << row.name << " at " << std::chrono::duration_cast<std::chrono::seconds>(step.at).count()
          << " s";
    }
  }
}

TEST_F(PageHealth, APlayingPageSilentFor15SecondsIsReloadedOnceAndLogged) {
  ASSERT_TRUE(tell("wall-0", {{"what", "alive"}, {"frames", 30}}));
  ASSERT_TRUE(tell("wall-1", {{"what", "alive"}, {"frames", 30}}));
  state->sight.set(Sight{.every = PauseReason::none, .covered = {false, true}});
  // Taken after both beats, so each beat is slightly older than `now`. The checks at 14 s and 16 s
  // keep about a second from the 15 s limit on either side.
  const auto now = Clock::now();
  check_page_beats(shell, now + 14s);
  shell.run_posted();
  EXPECT_TRUE(reloads().empty());

  check_page_beats(shell, now + 16s);
  shell.run_posted();
  ASSERT_EQ(reloads(), std::vector<std::string>{"reload_page wall-0"}) << "wall-1 is covered";
  EXPECT_EQ(shell.log_lines().back(), "reload wall-0: drew nothing for 15 s while it should play");
  // Its new document has not beaten yet: no second reload.
  check_page_beats(shell, now + 60s);
  shell.run_posted();
  EXPECT_EQ(reloads().size(), 1u);

  // The covered page plays again: it gets 15 s from then.
  state->sight.set(Sight{});
  check_page_beats(shell, now + 61s);
  check_page_beats(shell, now + 75s);
  shell.run_posted();
  EXPECT_EQ(reloads().size(), 1u);
  // Play was first seen at 61 s, so 75 s is 14 s of it and 76 s the full 15. The silence while
  // covered is not counted.
  check_page_beats(shell, now + 76s);
  shell.run_posted();
  EXPECT_EQ(reloads(), (std::vector<std::string>{"reload_page wall-0", "reload_page wall-1"}));
}

TEST_F(PageHealth, HiddenPausedOrRebuiltPagesAreNotReloaded) {
  ASSERT_TRUE(tell("wall-0", {{"what", "alive"}}));
  ASSERT_TRUE(tell("wall-0", {{"what", "hidden"}}));
  ASSERT_TRUE(tell("wall-1", {{"what", "alive"}}));
  state->settings.with([](Settings& s) { s.paused = true; });
  const auto now = Clock::now();
  check_page_beats(shell, now + 20s);
  state->settings.with([](Settings& s) { s.paused = false; });
  create_walls(shell);  // new windows: their pages start from nothing
  // The two checks are 40 s apart. Had wall-1's beat outlived create_walls(), the first would
  // start its 15 s of play and the second would ask for a reload.
  check_page_beats(shell, now + 40s);
  check_page_beats(shell, now + 80s);
  shell.run_posted();
  EXPECT_TRUE(reloads().empty());
}

TEST(PauseLine, AChangeIsLoggedOnceItHeldForASecond) {
  const auto t0 = Clock::now();
  struct Step {
    Clock::duration at;
    std::string text;
    // nullopt means nothing to log at this step. An empty string is a change to log: play has
    // resumed.
    std::optional<std::string> line;
  };
  // "full-screen" is first seen at 100 ms and logged once, at 1100 ms. In the burst the count
  // starts over at 5600 ms, so 6500 ms is too early by 100 ms. At 9800 ms the cover has held for
  // 1300 ms, but it equals the last logged text, so no line comes.
  const std::vector<Step> steps = {
      {0ms, "", std::nullopt},
      {100ms, "full-screen", std::nullopt},
      {900ms, "full-screen", std::nullopt},
      {1100ms, "full-screen", "full-screen"},
      {1200ms, "full-screen", std::nullopt},
      // a burst: covered, playing, covered again within the second
      {5000ms, "covered wall-1", std::nullopt},
      {5300ms, "", std::nullopt},
      {5600ms, "covered wall-1", std::nullopt},
      {6500ms, "covered wall-1", std::nullopt},
      {6700ms, "covered wall-1", "covered wall-1"},
      // gone and back before it settled: nothing to tell
      {8000ms, "", std::nullopt},
      {8500ms, "covered wall-1", std::nullopt},
      {9800ms, "covered wall-1", std::nullopt},
      {10000ms, "", std::nullopt},
      {11100ms, "", ""},
  };
  PauseLine line;
  for (const auto& step : steps) {
    EXPECT_EQ(settle_pause_line(line, step.text, t0 + step.at), step.line)
        << std::chrono::duration_cast<std::chrono::milliseconds>(step.at).count() << " ms";
  }
}

TEST_F(PageHealth, TheWatcherLogsPausesAndResumesWithTheirReason) {
  shell.full_screen = true;
  // A reason is logged after it held for a second of real time, so each change takes two cycles:
  // one that sees it and one, 1100 ms later, that finds it unchanged.
  watch_cycle(shell, CycleKind::sight_only);
  std::this_thread::sleep_for(1100ms);
  watch_cycle(shell, CycleKind::sight_only);
  shell.full_screen = false;
  shell.covered = {false, true};
  watch_cycle(shell, CycleKind::sight_only);
  std::this_thread::sleep_for(1100ms);
  watch_cycle(shell, CycleKind::sight_only);
  shell.covered = {false, false};
  watch_cycle(shell, CycleKind::sight_only);
  std::this_thread::sleep_for(1100ms);
  watch_cycle(shell, CycleKind::sight_only);
  EXPECT_EQ(shell.log_lines(),
            (std::vector<std::string>{"pause full-screen", "pause covered wall-1", "resume "}));
}

}  // namespace
}  // namespace eg
