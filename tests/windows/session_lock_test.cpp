// The lock and remote state: read from the system at start and at each
// session message (whose own word counts only where the system cannot
// answer), and a registration the system refuses at first.
#include "platform/windows/session_lock.h"

#include <gtest/gtest.h>
#include <wtsapi32.h>

#include "platform/windows/ui_thread.h"
#include "test_desktop.h"

namespace eg::win32 {
namespace {

// A system whose answers the test sets; it counts registrations.
struct FakeSystem {
  SessionFacts facts;
  int refusals = 0;  // registrations refused before one is accepted
  int registrations = 0;
  SessionSystem calls() {
    return {[this](HWND) { return ++registrations > refusals; }, [](HWND) {},
            [this] { return facts; }};
  }
};

TEST(SessionLock, TheStateIsReadAtStart) {
  for (const bool locked : {true, false}) {
    FakeSystem system;
    system.facts = {locked, true};
    SessionLock session(system.calls());
    session.watch(HWND_MESSAGE);
    EXPECT_EQ(session.locked(), locked);
    EXPECT_TRUE(session.remote());
    EXPECT_TRUE(session.watching());
  }
}

// Any program can send WM_WTSSESSION_CHANGE: a message only makes the state
// be read again. Where the system cannot say, the message is all there is.
TEST(SessionLock, MessagesMakeItAskTheSystemAgain) {
  FakeSystem system;
  SessionLock session(system.calls());
  session.watch(HWND_MESSAGE);
  const struct {
    const char* what;
    UINT message;
    WPARAM change;
    SessionFacts facts;
    bool handled, locked, remote;
  } steps[] = {
      {"a forged lock", WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK, {false, false}, true, false, false},
      {"a real lock", WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK, {true, false}, true, true, false},
      {"a forged unlock",
       WM_WTSSESSION_CHANGE,
       WTS_SESSION_UNLOCK,
       {true, false},
       true,
       true,
       false},
      {"not a session message", WM_TIMER, WTS_SESSION_UNLOCK, {false, false}, false, true, false},
      {"a forged remote connect",
       WM_WTSSESSION_CHANGE,
       WTS_REMOTE_CONNECT,
       {false, false},
       true,
       false,
       false},
      {"a real remote connect",
       WM_WTSSESSION_CHANGE,
       WTS_REMOTE_CONNECT,
       {false, true},
       true,
       false,
       true},
      // A system that cannot answer: the message decides.
      {"lock, unanswered", WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK, {}, true, true, true},
      {"console disconnect, unanswered",
       WM_WTSSESSION_CHANGE,
       WTS_CONSOLE_DISCONNECT,
       {},
       true,
       true,
       true},
      {"console connect, unanswered",
       WM_WTSSESSION_CHANGE,
       WTS_CONSOLE_CONNECT,
       {},
       true,
       true,
       false},
      {"unlock, unanswered", WM_WTSSESSION_CHANGE, WTS_SESSION_UNLOCK, {}, true, false, false},
      {"remote connect, unanswered",
       WM_WTSSESSION_CHANGE,
       WTS_REMOTE_CONNECT,
       {},
       true,
       false,
       true},
  };
  for (const auto& step : steps) {
    system.facts = step.facts;
    EXPECT_EQ(session.on_message(step.message, step.change), step.handled) << step.what;
    EXPECT_EQ(session.locked(), step.locked) << step.what;
    EXPECT_EQ(session.remote(), step.remote) << step.what;
  }
}

// Early at login the system may refuse the registration: it is tried again
// until it is accepted, and the state read again then.
TEST(SessionLock, ARefusedRegistrationIsTriedAgainUntilAccepted) {
  FakeSystem system;
  system.refusals = 2;
  SessionLock session(system.calls(), 20);
  session.watch(HWND_MESSAGE);
  EXPECT_FALSE(session.watching());
  EXPECT_FALSE(session.locked());
  system.facts = {true, false};  // locked while nobody was told
  pump_until([&] { return session.watching(); }, 5000);
  EXPECT_TRUE(session.watching());
  EXPECT_EQ(system.registrations, 3);
  EXPECT_TRUE(session.locked());

  // Stopped before the system accepts: no more tries.
  FakeSystem refusing;
  refusing.refusals = 1000;
  SessionLock stopped(refusing.calls(), 20);
  stopped.watch(HWND_MESSAGE);
  stopped.stop();
  const int tries = refusing.registrations;
  pump_until([] { return false; }, 200);
  EXPECT_EQ(refusing.registrations, tries);
}

TEST(SessionLock, TheSystemTakesAWindowForTheMessages) {
  test::TestDesktop desktop;
  SessionLock lock;
  lock.watch(desktop.top_level(L"EgTestApp"));
  EXPECT_TRUE(lock.watching());
  lock.stop();
}

}  // namespace
}  // namespace eg::win32
