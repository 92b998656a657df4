// The power source (UPower) and the power saver (power-profiles-daemon) from
// the system bus, and their change signals.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include <gio/gio.h>

#include "lib/shell.h"

namespace eg::gtk {

class PowerWatch {
 public:
  PowerWatch() = default;
  PowerWatch(const PowerWatch&) = delete;
  PowerWatch& operator=(const PowerWatch&) = delete;
  ~PowerWatch();

  // GTK thread, once: `on_change` runs there when either service reports a
  // change or the machine wakes from sleep.
  void start(std::function<void()> on_change);

  // Any thread. Services that are not running are not started: their absence
  // means mains power and no saver. Window events make the watcher look many
  // times a second: between signals the last answer serves for a while.
  PowerState read();

 private:
  GDBusConnection* bus();  // under mutex_
  static void on_signal(GDBusConnection*, const char*, const char*, const char*, const char*,
                        GVariant*, gpointer self);

  std::mutex mutex_;
  GDBusConnection* bus_ = nullptr;
  std::function<void()> on_change_;
  std::vector<guint> subscriptions_;
  PowerState last_;
  std::optional<std::chrono::steady_clock::time_point> read_at_;  // empty: read again
};

}  // namespace eg::gtk
