// Power state from GetSystemPowerStatus and PBT_POWERSETTINGCHANGE.
#include "platform/windows/power_status.h"

#include <cstring>

namespace eg::win32 {
namespace {

constexpr const GUID* watched[] = {&acdc_power_source, &power_saving_status, &energy_saver_status};

}  // namespace

void PowerStatus::watch(HWND window) {
  for (std::size_t n = 0; n < std::size(watched); ++n) {
    if (!registrations_[n])
      registrations_[n] =
          RegisterPowerSettingNotification(window, watched[n], DEVICE_NOTIFY_WINDOW_HANDLE);
  }
}

void PowerStatus::stop() {
  for (HPOWERNOTIFY& registration : registrations_) {
    if (registration) UnregisterPowerSettingNotification(registration);
    registration = nullptr;
  }
}

bool PowerStatus::on_message(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != WM_POWERBROADCAST) return false;
  if (wparam == PBT_APMPOWERSTATUSCHANGE || wparam == PBT_APMRESUMEAUTOMATIC ||
      wparam == PBT_APMRESUMESUSPEND) {
    return true;
  }
  if (wparam != PBT_POWERSETTINGCHANGE || lparam == 0) return false;
  const auto* setting = reinterpret_cast<const POWERBROADCAST_SETTING*>(lparam);
  if (setting->DataLength < sizeof(DWORD)) return false;
  DWORD value = 0;
  std::memcpy(&value, setting->Data, sizeof value);
  if (IsEqualGUID(setting->PowerSetting, acdc_power_source)) {
    on_battery_ = value != 0;  // 0 mains, 1 battery, 2 a short-term source (a UPS)
  } else if (IsEqualGUID(setting->PowerSetting, power_saving_status)) {
    battery_saver_ = value != 0;
  } else if (IsEqualGUID(setting->PowerSetting, energy_saver_status)) {
    energy_saver_ = value != 0;  // 0 off, 1 standard, 2 high savings
  } else {
    return false;
  }
  return true;
}

PowerState PowerStatus::state() const {
  SYSTEM_POWER_STATUS status{};
  const bool read = GetSystemPowerStatus(&status);
  const int battery = on_battery_, saver = battery_saver_, energy = energy_saver_;
  PowerState state;
  state.on_battery = battery != unknown ? battery == 1 : read && status.ACLineStatus == 0;
  // The fourth byte is SystemStatusFlag; mingw-w64 still calls it Reserved1.
  const bool saver_on = saver != unknown
                            ? saver == 1
                            : read && (status.Reserved1 & SYSTEM_STATUS_FLAG_POWER_SAVING_ON);
  state.saver = saver_on || energy == 1;
  return state;
}

}  // namespace eg::win32
