// Single instance without a session bus: a lock file and a Unix socket in the
// user's runtime folder. The first process holds the lock and listens; a later
// one hands over its command line and folder there and ends. A hand-over is
// read without blocking the GTK thread, with a time-out.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gio/gio.h>

namespace eg::gtk {

class InstanceLock {
 public:
  enum class Role { first, handed_over, failed };
  using Handler = std::function<void(std::vector<std::string> argv, std::string cwd)>;

  InstanceLock() = default;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();

  // Becomes the first instance, or hands `argv` and `cwd` to it.
  Role acquire(const std::string& identifier, const std::vector<std::string>& argv,
               const std::string& cwd);
  // GTK thread, first instance only: later launches reach `handler`.
  void listen(Handler handler);
  const std::string& error() const { return error_; }

 private:
  static gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*,
                              gpointer self);
  bool hand_over(const std::string& message);
  void take(const std::string& line);  // one hand-over line, checked

  int lock_fd_ = -1;
  std::string socket_path_;
  GSocketService* service_ = nullptr;
  Handler handler_;
  std::string error_;
};

}  // namespace eg::gtk
