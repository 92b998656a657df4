// Single instance: the hand-over text, a second launch reaching the first
// instance's window, and hand-overs that must be dropped.
#include "platform/windows/single_instance.h"

#include <gtest/gtest.h>

#include <deque>

namespace eg::win32 {
namespace {

TEST(Handover, ReadsOnlyItsOwnShape) {
  struct Case {
    const char* text;
    std::optional<Handover> expected;
  };
  const Case cases[] = {
      {R"({"argv":["C:\\EMBERGLOW\\emberglow.exe","--autostart"],"cwd":"C:\\Users\\pro"})",
       Handover{{"C:\\EMBERGLOW\\emberglow.exe", "--autostart"}, "C:\\Users\\pro"}},
      {R"({"cwd":"C:\\","argv":[]})", Handover{{}, "C:\\"}},
      {R"({"argv":["é","選手"],"cwd":"D:\\桌布"})", Handover{{"é", "選手"}, "D:\\桌布"}},
      {R"({"argv":["a"]})", std::nullopt},
      {R"({"cwd":"C:\\"})", std::nullopt},
      {R"({"argv":"a","cwd":"C:\\"})", std::nullopt},
      {R"({"argv":[1],"cwd":"C:\\"})", std::nullopt},
      {R"({"argv":[],"cwd":null})", std::nullopt},
      {R"({"argv":[],"cwd":"C:\\","extra":1})", std::nullopt},
      {R"([[],"C:\\"])", std::nullopt},
      {R"({"argv":[],"cwd":"C:\\")", std::nullopt},
      {"", std::nullopt},
      {"\xff\xfe{", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto read = parse_handover(c.text);
    ASSERT_EQ(read.has_value(), c.expected.has_value()) << c.text;
    if (!read) continue;
    EXPECT_EQ(read->argv, c.expected->argv) << c.text;
    EXPECT_EQ(read->cwd, c.expected->cwd) << c.text;
    // What one instance writes, the other reads back unchanged.
    const auto again = parse_handover(handover_text(*read));
    ASSERT_TRUE(again) << c.text;
    EXPECT_EQ(again->argv, read->argv);
    EXPECT_EQ(again->cwd, read->cwd);
  }
}

// Both instances live in this test process: the mutex name is the same, so
// the second acquire sees the first's mutex and window exactly as another
// process would.
class SingleInstanceTest : public ::testing::Test {
 protected:
  std::string identifier = "app.emberglow.test." + std::to_string(GetCurrentProcessId()) + "." +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name();
  std::deque<std::function<void()>> posted;
  std::vector<Handover> received;

  std::function<Status(std::function<void()>)> queue() {
    return [this](std::function<void()> task) -> Status {
      posted.push_back(std::move(task));
      return {};
    };
  }
  void run_posted() {
    while (!posted.empty()) {
      auto task = std::move(posted.front());
      posted.pop_front();
      task();
    }
  }
  LRESULT send(HWND window, ULONG_PTR tag, std::string_view bytes) {
    COPYDATASTRUCT data{tag, static_cast<DWORD>(bytes.size()), const_cast<char*>(bytes.data())};
    return SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
  }
};

TEST_F(SingleInstanceTest, ASecondLaunchHandsItsCommandLineToTheFirst) {
  SingleInstance first;
  auto role = first.acquire(identifier, {});
  ASSERT_TRUE(role) << role.error();
  ASSERT_EQ(*role, SingleInstance::Role::first);
  ASSERT_TRUE(first.listen(queue(), [this](Handover h) { received.push_back(std::move(h)); }));
  EXPECT_EQ(FindWindowW(instance_window_class(identifier).c_str(), nullptr), first.window());

  SingleInstance second;
  const Handover handover{{"emberglow.exe", "--autostart"}, "C:\\work"};
  auto second_role = second.acquire(identifier, handover);
  ASSERT_TRUE(second_role) << second_role.error();
  EXPECT_EQ(*second_role, SingleInstance::Role::handed_over);
  EXPECT_TRUE(received.empty()) << "the handler runs after the sender has its answer";
  run_posted();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].argv, handover.argv);
  EXPECT_EQ(received[0].cwd, handover.cwd);
}

TEST_F(SingleInstanceTest, DropsMessagesThatAreNotHandOvers) {
  SingleInstance first;
  ASSERT_TRUE(first.acquire(identifier, {}));
  ASSERT_TRUE(first.listen(queue(), [this](Handover h) { received.push_back(std::move(h)); }));
  const std::string valid = handover_text({{"x"}, "C:\\"});
  struct Case {
    const char* name;
    ULONG_PTR tag;
    std::string bytes;
  };
  const Case cases[] = {
      {"another tag", handover_tag + 1, valid},
      {"not JSON", handover_tag, "argv=x"},
      {"wrong shape", handover_tag, R"({"argv":"x","cwd":"C:\\"})"},
      {"empty", handover_tag, ""},
      {"too large", handover_tag, std::string(handover_limit + 1, ' ') + valid},
  };
  for (const auto& c : cases) EXPECT_EQ(send(first.window(), c.tag, c.bytes), FALSE) << c.name;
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
        return std::unexpected(std::string("the program is ending"));
      },
      [](Handover) {}));
  SingleInstance second;
  const auto role = second.acquire(identifier, {{"emberglow.exe"}, "C:\\"});
  ASSERT_FALSE(role);
  EXPECT_EQ(role.error(), "the running instance refused the hand-over");
}

TEST_F(SingleInstanceTest, TheInstanceEndsWithItsOwner) {
  {
    SingleInstance first;
    ASSERT_TRUE(first.acquire(identifier, {}));
    ASSERT_TRUE(first.listen(queue(), [](Handover) {}));
  }
  SingleInstance next;
  const auto role = next.acquire(identifier, {});
  ASSERT_TRUE(role);
  EXPECT_EQ(*role, SingleInstance::Role::first);
}

}  // namespace
}  // namespace eg::win32
