// The power source and the battery or energy saver: read from
// GetSystemPowerStatus, and kept up to date by the power-setting
// notifications that arrive as WM_POWERBROADCAST, so that nothing is polled
// for a change.
#pragma once

#include <windows.h>

#include <atomic>
#include <optional>

#include "lib/shell.h"

namespace eg::win32 {

class PowerStatus {
 public:
  PowerStatus() = default;
  PowerStatus(const PowerStatus&) = delete;
  PowerStatus& operator=(const PowerStatus&) = delete;
  ~PowerStatus() { stop(); }

  // Asks for the power-source, battery-saver and (Windows 11) energy-saver
  // notifications to `window`. UI thread; settings the system does not know
  // are skipped.
  void watch(HWND window);
  void stop();

  // The window's message handler passes every message here; true when it
  // was a power message that may change the state.
  bool on_message(UINT message, WPARAM wparam, LPARAM lparam);

  // Any thread. Notified values win over the status call: they are newer.
  PowerState state() const;

 private:
  static constexpr int unknown = -1;
  HPOWERNOTIFY registrations_[3] = {};
  std::atomic<int> on_battery_{unknown}, battery_saver_{unknown}, energy_saver_{unknown};
};

}  // namespace eg::win32
