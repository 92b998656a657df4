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

// The power settings watched, declared here: mingw-w64's headers lack some.
// GUID_ACDC_POWER_SOURCE: 0 mains, 1 battery, 2 a short-term source (a UPS).
inline constexpr GUID acdc_power_source = {
    0x5d3e9a59, 0xe9d5, 0x4b00, {0xa6, 0xbd, 0xff, 0x34, 0xff, 0x51, 0x65, 0x48}};
// GUID_POWER_SAVING_STATUS: the battery saver, 0 off, 1 on.
inline constexpr GUID power_saving_status = {
    0xe00958c0, 0xc213, 0x4ace, {0xac, 0x77, 0xfe, 0xcc, 0xed, 0x2e, 0xee, 0xa5}};
// GUID_ENERGY_SAVER_STATUS (Windows 11): 0 off, 1 standard, 2 high savings.
inline constexpr GUID energy_saver_status = {
    0x550e8400, 0xe29b, 0x41d4, {0xa7, 0x16, 0x44, 0x66, 0x55, 0x44, 0x00, 0x00}};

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
