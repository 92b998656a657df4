// Posters: which window gets one, when pages are pictured, and where the
// pictures are kept.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/files.h"
#include "core_fixture.h"
#include "lib/command_runner.h"
#include "lib/commands.h"
#include "lib/pause.h"
#include "lib/posters.h"
#include "lib/program.h"
#include "lib/walls.h"

namespace eg {
namespace {

using namespace std::chrono_literals;
using test::chosen;

class Posters : public test::CoreTest {
 protected:
  void SetUp() override {
    state = install(chosen("1", "de_nuke"));
    shell.monitor_list = {{0, 0, 1920, 1080, 1.0}, {1920, 0, 1280, 1024, 1.0}};
  }

  std::filesystem::path cache() const { return *shell.cache_dir(); }
  std::filesystem::path poster(const Rect& monitor) const { return poster_path(cache(), monitor); }

  // A page's first live frame, through the page's own call.
  void drawn(const std::string& label) {
    CommandRunner runner([this](std::function<void()> task) { return shell.post(task); });
    runner.set_commands(shell, command_table());
    std::optional<CommandResult> answer;
    runner.dispatch(label, "page_drawn", Json::object(), [&](CommandResult r) { answer = r; });
    ASSERT_TRUE(answer && *answer) << (answer ? answer->error() : "no answer");
  }

  // Runs posted tasks until `done` holds; the writes happen on threads of their own.
  bool settle(const std::function<bool()>& done) {
    for (int i = 0; i < 200 && !done(); ++i) {
      shell.run_posted();
      std::this_thread::sleep_for(10ms);
    }
    shell.run_posted();
    return done();
  }

  int captures() const {
    int n = 0;
    for (const auto& entry : shell.journal()) n += entry.starts_with("capture_page ");
    return n;
  }

  std::shared_ptr<AppState> state;
};

TEST_F(Posters, ANewWindowGetsThePosterOfItsMonitorsSizeOnly) {
  const Rect first{0, 0, 1920, 1080};
  std::filesystem::create_directories(poster(first).parent_path());
  ASSERT_TRUE(write_whole_file(poster(first), "png"));
  ASSERT_TRUE(write_whole_file(cache() / "posters" / "1280x800.png", "png"));  // another size
  create_walls(shell);
  const auto made = shell.created();
  ASSERT_EQ(made.size(), 2u);
  ASSERT_TRUE(made[0].poster);
  EXPECT_EQ(made[0].poster->file, poster(first));
  EXPECT_EQ(made[0].poster->width, 1920u);
  EXPECT_EQ(made[0].poster->height, 1080u);
  EXPECT_FALSE(made[1].poster);
}

TEST_F(Posters, APausedPageThatDrewIsPicturedOnceAMinute) {
  create_walls(shell);
  shell.page_pictures = {{"wall-0", "first"}, {"wall-1", "second"}};
  // Not drawn yet: its picture would be blank, so none is taken.
  state->sight.set(Sight{PauseReason::full_screen, {}, false});
  sync_pause(shell);
  shell.run_posted();
  EXPECT_EQ(captures(), 0);

  drawn("wall-0");
  drawn("wall-1");
  EXPECT_EQ(shell.journal()[shell.journal().size() - 2], "remove_poster wall-0");
  sync_pause(shell);
  ASSERT_TRUE(settle([&] {
    return read_whole_file(poster({0, 0, 1920, 1080})) == "first" &&
           read_whole_file(poster({1920, 0, 1280, 1024})) == "second";
  }));
  EXPECT_EQ(captures(), 2);

  // Paused again within the minute, and playing: no new picture.
  sync_pause(shell);
  state->sight.set(Sight{});
  sync_pause(shell);
  shell.run_posted();
  EXPECT_EQ(captures(), 2);
}

TEST_F(Posters, TheEndWaitsForThePicturesAndAMissingOneKeepsTheOld) {
  create_walls(shell);
  const Rect second{1920, 0, 1280, 1024};
  std::filesystem::create_directories(poster(second).parent_path());
  ASSERT_TRUE(write_whole_file(poster(second), "older"));
  shell.page_pictures = {{"wall-0", "last look"}};  // wall-1's engine gives none
  drawn("wall-0");
  drawn("wall-1");
  bool ended = false;
  program_config().before_exit(shell, [&] { ended = true; });
  ASSERT_TRUE(settle([&] { return ended; }));
  EXPECT_EQ(read_whole_file(poster({0, 0, 1920, 1080})), "last look");
  EXPECT_EQ(read_whole_file(poster(second)), "older");
  // No temporary file is left beside them.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(cache() / "posters")) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 2);
}

TEST_F(Posters, TheEndAlsoWaitsForAPictureAPauseBegan) {
  create_walls(shell);
  shell.page_pictures = {{"wall-0", "paused look"}};
  drawn("wall-0");
  shell.hold_captures = true;  // the engine is slow to answer
  state->sight.set(Sight{PauseReason::full_screen, {}, false});
  sync_pause(shell);
  shell.run_posted();
  ASSERT_EQ(captures(), 1);

  // Quit within the minute: nothing new is due, but the pause's picture is.
  bool ended = false;
  program_config().before_exit(shell, [&] { ended = true; });
  shell.run_posted();
  EXPECT_FALSE(ended);  // held, so nothing can have ended it
  shell.answer_captures();
  ASSERT_TRUE(settle([&] { return ended; }));
  EXPECT_EQ(read_whole_file(poster({0, 0, 1920, 1080})), "paused look");
}

TEST_F(Posters, ARebuildForgetsWhichPagesDrew) {
  create_walls(shell);
  shell.page_pictures = {{"wall-0", "a"}};
  drawn("wall-0");
  create_walls(shell);  // new pages that have not drawn yet
  bool ended = false;
  take_posters(shell, [&] { ended = true; });
  EXPECT_TRUE(ended);
  EXPECT_EQ(captures(), 0);
}

}  // namespace
}  // namespace eg
