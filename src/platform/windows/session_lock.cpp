// Lock and remote state from the system, asked again at each session message.
#include "platform/windows/session_lock.h"

#include <wtsapi32.h>

#include <algorithm>
#include <cstddef>
#include <utility>

#include "platform/windows/ui_thread.h"

namespace eg::win32 {
namespace {

// Keeps the last known lock and remote state in two atomics that other threads may read. watch()
// reads the state once, then registers the window; a refused registration is tried again through
// run_after until it is accepted or stop() is called. on_message takes a session message as a cue
// to read the system anew, and uses the message's own code only for a fact the system leaves
// empty.
constexpr std::uint32_t longest_retry_ms = 60000;

// WTSSessionInfoEx and its level-1 record, which mingw-w64's headers lack.
constexpr auto session_info_ex = static_cast<WTS_INFO_CLASS>(25);
constexpr LONG state_locked = 0, state_unlocked = 1;  // WTS_SESSIONSTATE_*
struct SessionInfoLevel1 {
  ULONG session_id;
  WTS_CONNECTSTATE_CLASS state;
  LONG flags;
  WCHAR station[33];
  WCHAR user[21];
  WCHAR domain[18];
  LARGE_INTEGER logon, connect, disconnect, last_input, now;
  DWORD bytes_in, bytes_out, frames_in, frames_out, compressed_in, compressed_out;
};
struct SessionInfoEx {
  DWORD level;
  SessionInfoLevel1 level1;
};

std::optional<bool> read_locked() {
  LPWSTR buffer = nullptr;
  DWORD bytes = 0;
  if (!WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, session_info_ex,
                                   &buffer, &bytes))
    return std::nullopt;
  std::optional<bool> locked;
  const auto* info = reinterpret_cast<const SessionInfoEx*>(buffer);
  // The buffer must reach to the end of flags, the last field read here; the names and times
  // behind it are not needed. The level says which record follows, so it is checked before flags
  // is used. Any other flags value leaves the answer empty.
  if (bytes >= offsetof(SessionInfoEx, level1) + offsetof(SessionInfoLevel1, station) &&
      info->level == 1) {
    if (info->level1.flags == state_locked) locked = true;
    if (info->level1.flags == state_unlocked) locked = false;
  }
  WTSFreeMemory(buffer);
  return locked;
}

std::optional<bool> read_remote() {
  LPWSTR buffer = nullptr;
  DWORD bytes = 0;
  if (!WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION,
                                   WTSClientProtocolType, &buffer, &bytes))
    return std::nullopt;
  std::optional<bool> remote;
  if (bytes >= sizeof(USHORT)) remote = *reinterpret_cast<const USHORT*>(buffer) != 0;  // 0 console
  WTSFreeMemory(buffer);
  return remote;
}

}  // namespace

SessionSystem real_session_system() {
  return {[](HWND window) {
            return WTSRegisterSessionNotification(window, NOTIFY_FOR_THIS_SESSION) != FALSE;
          },
          [](HWND window) { WTSUnRegisterSessionNotification(window); },
          [] {
            return SessionFacts{read_locked(), read_remote()};
          }};
}

SessionLock::SessionLock(SessionSystem system, std::uint32_t first_retry_ms)
    : system_(std::move(system)), first_retry_ms_(first_retry_ms) {}

void SessionLock::watch(HWND window) {
  // Drops an earlier registration and its waiting retry, so a second watch() never leaves two
  // running.
  stop();
  window_ = window;
  alive_ = std::make_shared<bool>(true);
  // Read before registering, so that locked() is right even while the system still refuses.
  read_state();
  try_register(first_retry_ms_);
}

void SessionLock::try_register(std::uint32_t next_retry_ms) {
  if (system_.register_window(window_)) {
    registered_ = window_;
    read_state();  // what changed while nobody was told
    return;
  }
  run_after(next_retry_ms, [this, alive = std::weak_ptr<bool>(alive_), next_retry_ms] {
    // The token is tested before any member is touched, since the object may be gone by now. The
    // wait doubles up to the cap: from 1000 ms it runs 1, 2, 4, 8, 16, 32, then 60 s each time.
    if (alive.lock()) try_register(std::min(next_retry_ms * 2, longest_retry_ms));
  });
}

void SessionLock::stop() {
  if (registered_) system_.unregister_window(registered_);
  registered_ = nullptr;
  window_ = nullptr;
  alive_.reset();
}

void SessionLock::read_state() {
  const SessionFacts facts = system_.read();
  // An empty fact keeps the value known before.
  if (facts.locked) locked_ = *facts.locked;
  if (facts.remote) remote_ = *facts.remote ? 1 : 0;
}

bool SessionLock::on_message(UINT message, WPARAM change) {
  if (message != WM_WTSSESSION_CHANGE) return false;
  const SessionFacts facts = system_.read();
  // Where the system cannot say (older systems, Wine), the message is all there is.
  if (facts.locked) {
    locked_ = *facts.locked;
  } else if (change == WTS_SESSION_LOCK || change == WTS_SESSION_UNLOCK) {
    locked_ = change == WTS_SESSION_LOCK;
  }
  if (facts.remote) {
    remote_ = *facts.remote ? 1 : 0;
  } else if (change == WTS_REMOTE_CONNECT || change == WTS_CONSOLE_CONNECT) {
    remote_ = change == WTS_REMOTE_CONNECT ? 1 : 0;
  }
  return true;
}

bool SessionLock::remote() const {
  // Loaded once, so both tests below see the same value even if the UI thread stores a new one in
  // between.
  const int known = remote_;
  if (known != unknown) return known == 1;
  return GetSystemMetrics(SM_REMOTESESSION) != 0;
}

}  // namespace eg::win32
