// EnumDisplayMonitors + GetDpiForMonitor.
#include "platform/windows/monitor_list.h"

#include <windows.h>

#include <shellscalingapi.h>

#include "platform/windows/win32_text.h"

namespace eg::win32 {
namespace {

// Filled by add_monitor through the LPARAM pointer; `error` stays empty unless a monitor's info
// could not be read.
struct Listing {
  std::vector<Monitor> monitors;
  std::string error;
};

BOOL CALLBACK add_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
  auto& listing = *reinterpret_cast<Listing*>(data);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoW(monitor, &info)) {
    // Returning FALSE ends the enumeration and makes EnumDisplayMonitors fail, so one unreadable
    // monitor fails the whole list.
    listing.error = "GetMonitorInfo: " + last_error_description();
    return FALSE;
  }
  UINT dpi_x = USER_DEFAULT_SCREEN_DPI;
  UINT dpi_y = USER_DEFAULT_SCREEN_DPI;
  // A monitor whose DPI cannot be read is taken at 100 %.
  if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y)) || dpi_x == 0) {
    dpi_x = USER_DEFAULT_SCREEN_DPI;
  }
  // Left and top may be negative beside the primary monitor: left -1920 and right 0 still give a
  // width of 1920.
  const RECT& r = info.rcMonitor;
  const Rect rect{r.left, r.top, static_cast<std::uint32_t>(r.right - r.left),
                  static_cast<std::uint32_t>(r.bottom - r.top)};
  // 144 DPI gives 144 / 96 = 1.5.
  listing.monitors.push_back({rect, static_cast<double>(dpi_x) / USER_DEFAULT_SCREEN_DPI});
  return TRUE;
}

}  // namespace

Result<std::vector<Monitor>> list_monitors() {
  Listing listing;
  if (!EnumDisplayMonitors(nullptr, nullptr, add_monitor, reinterpret_cast<LPARAM>(&listing))) {
    // An error already set by add_monitor names the failing call, so it is kept.
    if (listing.error.empty()) listing.error = "EnumDisplayMonitors: " + last_error_description();
    return std::unexpected(listing.error);
  }
  return listing.monitors;
}

}  // namespace eg::win32
