// The UI thread's task queue: order, no loss under many posting threads,
// refusal once ending, and exceptions that stay inside their task.
#include "platform/windows/ui_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace eg::win32 {
namespace {

TEST(UiThread, RunsEveryTaskFromEveryThreadInEachThreadsOrder) {
  UiThread ui;
  ASSERT_TRUE(ui.start());
  constexpr int threads = 8;
  constexpr int per_thread = 2000;
  // The outer vector has its full size before a thread starts, so it never reallocates. Each inner
  // vector is appended to only by tasks, which run one after another in the loop, so no lock is
  // needed.
  std::vector<std::vector<int>> seen(threads);
  // Eight posting threads may count a refusal at the same moment, hence the atomic.
  std::atomic<int> refused = 0;
  std::vector<std::thread> posters;
  for (int t = 0; t < threads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < per_thread; ++i) {
        if (!ui.post([&seen, t, i] { seen[t].push_back(i); })) ++refused;
      }
    });
  }
  // Joining happens on a thread of its own so that the test's thread can run the loop while the
  // others are still posting.
  std::thread finisher([&] {
    for (auto& p : posters) p.join();
    // Posted after every other task: the loop ends only once all have run.
    (void)ui.post([&ui] { ui.quit(7); });
  });
  // The loop hands back the code given to quit, here 7.
  EXPECT_EQ(ui.run_loop(), 7);
  finisher.join();
  EXPECT_EQ(refused, 0);
  for (int t = 0; t < threads; ++t) {
    // The size is asserted first because the loop below indexes up to per_thread - 1; a lost task
    // ends the test instead of reading past the end.
    ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(per_thread)) << "thread " << t;
    for (int i = 0; i < per_thread; ++i) ASSERT_EQ(seen[t][i], i) << "thread " << t;
  }
}

TEST(UiThread, AThrowingTaskDoesNotStopTheOnesAfterIt) {
  UiThread ui;
  ASSERT_TRUE(ui.start());
  std::vector<std::string> ran;
  ASSERT_TRUE(ui.post([] { throw std::runtime_error("task failed"); }));
  // An int is not a std::exception, so a handler for that type alone would let this one escape
  // from the loop.
  ASSERT_TRUE(ui.post([] { throw 42; }));
  ASSERT_TRUE(ui.post([&] { ran.push_back("after"); }));
  ASSERT_TRUE(ui.post([&] { ui.quit(0); }));
  EXPECT_EQ(ui.run_loop(), 0);
  EXPECT_EQ(ran, std::vector<std::string>{"after"});
}

TEST(UiThread, RefusesWorkOnceTheProgramIsEnding) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, since the lambdas below capture nothing.
    void (*stop)(UiThread&);
  };
  const Case cases[] = {
      {"end", [](UiThread& ui) { ui.end(); }},
      {"quit", [](UiThread& ui) { ui.quit(0); }},
  };
  for (const auto& c : cases) {
    UiThread ui;
    ASSERT_TRUE(ui.start());
    c.stop(ui);
    bool ran = false;
    std::thread other([&] {
      const Status posted = ui.post([&] { ran = true; });
      ASSERT_FALSE(posted) << c.name;
      EXPECT_EQ(posted.error(), "the program is ending") << c.name;
    });
    // The join comes before ran is read and before the locals captured by reference go away.
    other.join();
    EXPECT_TRUE(ui.ending()) << c.name;
    // After quit the loop still returns its code, and running it gives a wrongly accepted task the
    // chance to set ran.
    if (std::string(c.name) == "quit") {
      EXPECT_EQ(ui.run_loop(), 0);
    }
    EXPECT_FALSE(ran) << c.name;
  }
}

TEST(UiThread, RefusesAnEmptyTaskAndAPostBeforeItStarted) {
  UiThread ui;
  EXPECT_FALSE(ui.post([] {}));
  ASSERT_TRUE(ui.start());
  EXPECT_FALSE(ui.post(nullptr));
  EXPECT_TRUE(ui.on_ui_thread());
  // It starts as true, so the check below passes only if the other thread really stored false.
  bool elsewhere = true;
  std::thread([&] { elsewhere = ui.on_ui_thread(); }).join();
  EXPECT_FALSE(elsewhere);
}

}  // namespace
}  // namespace eg::win32
