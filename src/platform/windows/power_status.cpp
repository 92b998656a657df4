// Power state from GetSystemPowerStatus and the power-setting callbacks.
#include "platform/windows/power_status.h"

#include <cstring>
#include <iterator>
#include <utility>

// powrprof.dll's registration, which mingw-w64's headers do not declare.
extern "C" DWORD WINAPI PowerSettingRegisterNotification(LPCGUID setting, DWORD flags,
                                                         HANDLE recipient, PHPOWERNOTIFY handle);
extern "C" DWORD WINAPI PowerSettingUnregisterNotification(HPOWERNOTIFY handle);

namespace eg::win32 {
namespace {

constexpr DWORD device_notify_callback = 2;  // DEVICE_NOTIFY_CALLBACK

constexpr const GUID* watched[] = {&acdc_power_source, &power_saving_status, &energy_saver_status,
                                   &session_display_status, &console_display_state};
// PowerStatus::registrations_ has five slots filled by the same index, so another GUID here needs
// another slot there.
static_assert(std::size(watched) == 5);

constexpr DWORD display_off = 0;

}  // namespace

void PowerStatus::watch(Changed changed) {
  // Set before registering, because each registration reports its current value at once and may
  // already call back.
  changed_ = std::move(changed);
  for (std::size_t n = 0; n < std::size(watched); ++n) {
    // A slot that is filled stays as it is, so a second call retries just the settings that failed
    // before.
    if (registrations_[n]) continue;
    HPOWERNOTIFY handle = nullptr;
    if (PowerSettingRegisterNotification(watched[n], device_notify_callback, &subscription_,
                                         &handle) == ERROR_SUCCESS)
      registrations_[n] = handle;
  }
}

void PowerStatus::stop() {
  for (HPOWERNOTIFY& registration : registrations_) {
    if (registration) PowerSettingUnregisterNotification(registration);
    // The cleared slot lets stop() run again from the destructor, and lets watch() register anew.
    registration = nullptr;
  }
}

ULONG CALLBACK PowerStatus::setting_changed(void* context, ULONG type, void* setting) {
  auto* self = static_cast<PowerStatus*>(context);
  if (!self || type != PBT_POWERSETTINGCHANGE || !setting) return ERROR_SUCCESS;
  // The value is stored before `changed_` runs, so a state() call made from there already sees it.
  if (self->take(*static_cast<const POWERBROADCAST_SETTING*>(setting)) && self->changed_)
    self->changed_();
  return ERROR_SUCCESS;
}

bool PowerStatus::take(const POWERBROADCAST_SETTING& setting) {
  // Too short a payload is refused before the four bytes are copied out.
  if (setting.DataLength < sizeof(DWORD)) return false;
  DWORD value = 0;
  std::memcpy(&value, setting.Data, sizeof value);
  if (IsEqualGUID(setting.PowerSetting, acdc_power_source)) {
    on_battery_ = value != 0;  // 0 mains, 1 battery, 2 a short-term source (a UPS)
  } else if (IsEqualGUID(setting.PowerSetting, power_saving_status)) {
    battery_saver_ = value != 0;
  } else if (IsEqualGUID(setting.PowerSetting, energy_saver_status)) {
    energy_saver_ = value != 0;  // 0 off, 1 standard, 2 high savings
  } else if (IsEqualGUID(setting.PowerSetting, session_display_status)) {
    session_display_ = value == display_off;  // dimmed still shows the wallpaper
  } else if (IsEqualGUID(setting.PowerSetting, console_display_state)) {
    console_display_ = value == display_off;
  } else {
    return false;
  }
  return true;
}

// A setting not yet reported is still `unknown` (-1). The power source and battery saver then fall
// back to the status call; the energy saver and displays have no fallback and count as not saving
// and not off.
PowerState PowerStatus::state() const {
  SYSTEM_POWER_STATUS status{};
  const bool read = GetSystemPowerStatus(&status);
  // Each atomic is read once, so the test against `unknown` and the value used cannot differ if a
  // callback arrives in between.
  const int battery = on_battery_, saver = battery_saver_, energy = energy_saver_;
  PowerState state;
  // A notified UPS (2) was stored as 1, so it counts as battery. In the fallback, an unknown line
  // status (255) does not.
  state.on_battery = battery != unknown ? battery == 1 : read && status.ACLineStatus == 0;
  // The fourth byte is SystemStatusFlag; mingw-w64 still calls it Reserved1.
  const bool saver_on = saver != unknown
                            ? saver == 1
                            : read && (status.Reserved1 & SYSTEM_STATUS_FLAG_POWER_SAVING_ON);
  state.saver = saver_on || energy == 1;
  // Either display reported off is enough.
  state.display_off = session_display_ == 1 || console_display_ == 1;
  return state;
}

// Other power events, such as PBT_APMSUSPEND, give false.
bool power_message_asks_for_a_look(UINT message, WPARAM wparam) {
  return message == WM_POWERBROADCAST &&
         (wparam == PBT_APMPOWERSTATUSCHANGE || wparam == PBT_APMRESUMEAUTOMATIC ||
          wparam == PBT_APMRESUMESUSPEND || wparam == PBT_POWERSETTINGCHANGE);
}

}  // namespace eg::win32
