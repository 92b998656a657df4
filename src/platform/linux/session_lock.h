// Is the session locked? Asked of the session's screen saver on the session
// bus (the freedesktop one, or GNOME Shell's lock screen) and, where logind
// runs, of the session's lock hint on the system bus.
#pragma once

#include <array>
#include <functional>

#include <gio/gio.h>

namespace eg::gtk {

// Any thread; false when no service answers.
bool session_locked();

// The screen savers' change signals, so a lock pauses at once rather than at
// the watcher's next cycle.
class SessionLockWatch {
 public:
  SessionLockWatch() = default;
  SessionLockWatch(const SessionLockWatch&) = delete;
  SessionLockWatch& operator=(const SessionLockWatch&) = delete;
  ~SessionLockWatch();

  // GTK thread, once: `on_change` runs there on every signal.
  void start(std::function<void()> on_change);

 private:
  GDBusConnection* bus_ = nullptr;
  std::function<void()> on_change_;
  std::array<guint, 2> subscriptions_{};
};

}  // namespace eg::gtk
