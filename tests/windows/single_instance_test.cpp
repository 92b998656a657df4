// Single instance: a second launch reaching the first instance's window,
// and messages that are not hand-overs, dropped.
#include "platform/windows/single_instance.h"

#include <gtest/gtest.h>

#include <deque>

namespace eg::win32 {
namespace {

// Both instances live in this test process: the mutex name is the same, so
// the second acquire sees the first's mutex and window exactly as another
// process would.
class SingleInstanceTest : public ::testing::Test {
 protected:
  // The process id and the test's name keep the mutex and window names apart, so tests run at the
  // same time do not meet each other's instance.
  std::string identifier = "app.emberglow.test." + std::to_string(GetCurrentProcessId()) + "." +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name();
  std::deque<std::function<void()>> posted;
  std::vector<HandOver> received;

  // Stores each task instead of running it, so a test decides with run_posted() when the handler
  // runs. The returned function holds `this` and must not outlive the fixture.
  std::function<Status(std::function<void()>)> queue() {
    return [this](std::function<void()> task) -> Status {
      posted.push_back(std::move(task));
      return {};
    };
  }
  void run_posted() {
    while (!posted.empty()) {
      // The task leaves the queue before it runs, so it may post another one; the loop then runs
      // that too.
      auto task = std::move(posted.front());
      posted.pop_front();
      task();
    }
  }
  LRESULT send(HWND window, ULONG_PTR tag, std::string_view bytes) {
    // The size counts bytes without a terminator. SendMessageW returns only once the window has
    // answered, so `bytes` need not live longer than this call.
    COPYDATASTRUCT data{tag, static_cast<DWORD>(bytes.size()), const_cast<char*>(bytes.data())};
    return SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
  }
};

TEST_F(SingleInstanceTest, ASecondLaunchHandsItsCommandLineToTheFirst) {
  SingleInstance first;
  auto role = first.acquire(identifier, {});
  ASSERT_TRUE(role) << role.error();
  ASSERT_EQ(*role, SingleInstance::Role::first);
  ASSERT_TRUE(first.listen(queue(), [this](HandOver h) { received.push_back(std::move(h)); }));
  EXPECT_EQ(FindWindowW(instance_window_class(identifier).c_str(), nullptr), first.window());

  SingleInstance second;
  const HandOver handover{{"emberglow.exe", "--autostart"}, "C:\\work"};
  auto second_role = second.acquire(identifier, handover);
  ASSERT_TRUE(second_role) << second_role.error();
  EXPECT_EQ(*second_role, SingleInstance::Role::handed_over);
  // acquire() has already returned here, and the hand-over is still waiting in `posted`.
  EXPECT_TRUE(received.empty()) << "the handler runs after the sender has its answer";
  run_posted();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].argv, handover.argv);
  EXPECT_EQ(received[0].cwd, handover.cwd);
}

TEST_F(SingleInstanceTest, DropsMessagesThatAreNotHandOvers) {
  SingleInstance first;
  ASSERT_TRUE(first.acquire(identifier, {}));
  ASSERT_TRUE(first.listen(queue(), [this](HandOver h) { received.push_back(std::move(h)); }));
  const std::string valid = hand_over_text({{"x"}, "C:\\"});
  struct Case {
    const char* name;
    ULONG_PTR tag;
    std::string bytes;
  };
  // Each case breaks one thing, so a drop has one possible cause. The oversized one puts
  // handover_limit + 1 spaces before valid text: JSON allows leading blanks, so only the length
  // can rule it out.
  const Case cases[] = {
      {"another tag", handover_tag + 1, valid},
      {"not JSON", handover_tag, "argv=x"},
      {"wrong shape", handover_tag, R"({"argv":"x","cwd":"C:\\"})"},
      {"empty", handover_tag, ""},
      {"too large", handover_tag, std::string(handover_limit + 1, ' ') + valid},
  };
  for (const auto& c : cases) EXPECT_EQ(send(first.window(), c.tag, c.bytes), FALSE) << c.name;
  // The same window must still take a proper message after five drops. The single entry in
  // `received` then shows that none of the five was queued.
  EXPECT_EQ(send(first.window(), handover_tag, valid), TRUE);
  run_posted();
  EXPECT_EQ(received.size(), 1u);
}

TEST_F(SingleInstanceTest, ASecondLaunchFailsWhenTheFirstRefuses) {
  SingleInstance first;
  ASSERT_TRUE(first.acquire(identifier, {}));
  // A first instance that is ending refuses work.
  ASSERT_TRUE(first.listen(
      [](std::function<void()>) -> Status {
        // This text stays with the first instance; the second reports its own fixed message, as
        // the last check shows.
        return std::unexpected(std::string("the program is ending"));
      },
      [](HandOver) {}));
  SingleInstance second;
  const auto role = second.acquire(identifier, {{"emberglow.exe"}, "C:\\"});
  ASSERT_FALSE(role);
  EXPECT_EQ(role.error(), "the running instance refused the hand-over");
}

TEST_F(SingleInstanceTest, TheInstanceEndsWithItsOwner) {
  {
    // The inner scope destroys `first` before `next` asks, so the same identifier must be free
    // again.
    SingleInstance first;
    ASSERT_TRUE(first.acquire(identifier, {}));
    ASSERT_TRUE(first.listen(queue(), [](HandOver) {}));
  }
  SingleInstance next;
  const auto role = next.acquire(identifier, {});
  ASSERT_TRUE(role);
  EXPECT_EQ(*role, SingleInstance::Role::first);
}

}  // namespace
}  // namespace eg::win32
