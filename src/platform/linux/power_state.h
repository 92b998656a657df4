// The power source (UPower) and the power saver (power-profiles-daemon) from
// the system bus, and their change signals.
#pragma once

#include <functional>
#include <mutex>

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
  // means mains power and no saver.
  PowerState read();

 private:
  GDBusConnection* bus();  // under mutex_
  static void on_signal(GDBusConnection*, const char*, const char*, const char*, const char*,
                        GVariant*, gpointer self);

  std::mutex mutex_;
  GDBusConnection* bus_ = nullptr;
  std::function<void()> on_change_;
  std::vector<guint> subscriptions_;
};

}  // namespace eg::gtk
