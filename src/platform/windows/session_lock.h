// Is the session locked, and is it shown on a remote desktop? Windows tells
// the window that registered for session notifications; nothing is polled.
// Any program can send such a message too, so a message only makes the
// program ask the system again.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace eg::win32 {

// The session as the system describes it; what it cannot say stays empty.
struct SessionFacts {
  std::optional<bool> locked;
  std::optional<bool> remote;
};

// The system calls SessionLock makes, replaceable in tests.
struct SessionSystem {
  std::function<bool(HWND)> register_window;  // WTSRegisterSessionNotification
  std::function<void(HWND)> unregister_window;
  std::function<SessionFacts()> read;  // WTSQuerySessionInformation
};
SessionSystem real_session_system();

class SessionLock {
 public:
  explicit SessionLock(SessionSystem system = real_session_system(),
                       std::uint32_t first_retry_ms = 1000);
  SessionLock(const SessionLock&) = delete;
  SessionLock& operator=(const SessionLock&) = delete;
  ~SessionLock() { stop(); }

  // UI thread: reads the state of now and asks for session messages to
  // `window`. Early at login the system may refuse: it is asked again, less
  // and less often, until it accepts (the state is read again then).
  void watch(HWND window);
  void stop();
  bool watching() const { return registered_ != nullptr; }

  // The window's message handler passes every message here; true when it was
  // a session change (handled).
  bool on_message(UINT message, WPARAM change);

  bool locked() const { return locked_; }  // any thread
  // Any thread: the last state read or heard, else the system's answer for
  // the session as it started.
  bool remote() const;

 private:
  static constexpr int unknown = -1;
  void try_register(std::uint32_t next_retry_ms);
  void read_state();

  SessionSystem system_;
  std::uint32_t first_retry_ms_;
  HWND window_ = nullptr;
  HWND registered_ = nullptr;
  // Cleared at stop: a retry still waiting in the timer then does nothing.
  std::shared_ptr<bool> alive_;
  std::atomic<bool> locked_ = false;
  std::atomic<int> remote_{unknown};
};

}  // namespace eg::win32
