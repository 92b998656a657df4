// The power source, the battery or energy saver and the display: read from
// GetSystemPowerStatus, and kept up to date by power-setting callbacks from
// the system, so that nothing is polled for a change. WM_POWERBROADCAST is
// never read for settings: any program can send one, with any pointer.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>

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
// GUID_SESSION_DISPLAY_STATUS: this session's display, 0 off, 1 on, 2 dimmed.
inline constexpr GUID session_display_status = {
    0x2b84c20e, 0xad23, 0x4ddf, {0x93, 0xdb, 0x05, 0xff, 0xbd, 0x7e, 0xfc, 0xa5}};
// GUID_CONSOLE_DISPLAY_STATE: the console's display, 0 off, 1 on, 2 dimmed.
inline constexpr GUID console_display_state = {
    0x6fe69556, 0x704a, 0x47a0, {0x8f, 0x24, 0xc2, 0x8d, 0x93, 0x6f, 0xda, 0x47}};

class PowerStatus {
 public:
  // Called after a watched setting changed; on a thread of the system's.
  using Changed = std::function<void()>;

  PowerStatus() = default;
  PowerStatus(const PowerStatus&) = delete;
  PowerStatus& operator=(const PowerStatus&) = delete;
  ~PowerStatus() { stop(); }

  // Asks for the power-source, saver and display settings through callbacks
  // (each also reports its value at once). Settings the system does not know
  // are skipped.
  void watch(Changed changed);
  void stop();

  // The system's callback for a setting change (DEVICE_NOTIFY_CALLBACK):
  // `context` is the PowerStatus, `setting` a POWERBROADCAST_SETTING.
  static ULONG CALLBACK setting_changed(void* context, ULONG type, void* setting);

  // Any thread. Notified values win over the status call: they are newer.
  PowerState state() const;

 private:
  struct SubscribeParameters {  // DEVICE_NOTIFY_SUBSCRIBE_PARAMETERS
    ULONG(CALLBACK* callback)(void* context, ULONG type, void* setting);
    void* context;
  };
  static constexpr int unknown = -1;
  bool take(const POWERBROADCAST_SETTING& setting);

  SubscribeParameters subscription_{&setting_changed, this};
  Changed changed_;
  HPOWERNOTIFY registrations_[5] = {};
  std::atomic<int> on_battery_{unknown}, battery_saver_{unknown}, energy_saver_{unknown},
      session_display_{unknown}, console_display_{unknown};
};

// What a WM_POWERBROADCAST means to the program, whoever sent it: a reason to
// look at the power state and the desktop again, never data. Its pointer is
// not read.
bool power_message_asks_for_a_look(UINT message, WPARAM wparam);

}  // namespace eg::win32
