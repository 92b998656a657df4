// The covered test: top-level windows against their monitors.
#include "platform/windows/desktop/covered_monitors.h"

#include <dwmapi.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace eg::win32 {
namespace {

// One pass over the top-level windows collects the rectangles of those that hide the desktop, and
// each monitor is then measured against that same list. The rectangles are cut out of the
// monitor's region one by one, so several windows can cover it jointly. The area left over, in
// pixels, decides the monitor's entry in the result.
bool is_desktop_window(HWND window) {
  if (window == GetDesktopWindow()) return true;
  std::array<wchar_t, 64> name{};
  const int length = GetClassNameW(window, name.data(), static_cast<int>(name.size()));
  if (length <= 0) return false;
  const std::wstring_view class_name(name.data(), static_cast<std::size_t>(length));
  return class_name == L"Progman" || class_name == L"WorkerW";
}

// Windows hidden by the system (other virtual desktops, suspended apps) stay
// "visible" but are cloaked.
bool is_cloaked(HWND window) {
  DWORD cloaked = 0;
  return SUCCEEDED(DwmGetWindowAttribute(window, DWMWA_CLOAKED, &cloaked, sizeof cloaked)) &&
         cloaked != 0;
}

BOOL CALLBACK add_hiding_window(HWND window, LPARAM data) {
  // The cast must match the pair that covered_monitors passes in: the ignored process first, then
  // the growing list.
  auto* walk = reinterpret_cast<std::pair<DWORD, std::vector<RECT>>*>(data);
  RECT rect{};
  if (window_hides_desktop(window, walk->first) && GetWindowRect(window, &rect))
    walk->second.push_back(rect);
  return TRUE;
}

// A region keeps its rectangles free of overlap, so adding up their areas counts no pixel twice.
std::int64_t region_area(HRGN region) {
  const DWORD size = GetRegionData(region, 0, nullptr);
  if (size == 0) return 0;
  std::vector<std::byte> buffer(size);
  auto* data = reinterpret_cast<RGNDATA*>(buffer.data());
  if (GetRegionData(region, size, data) == 0) return 0;
  const auto* rects = reinterpret_cast<const RECT*>(data->Buffer);
  std::int64_t area = 0;
  for (DWORD n = 0; n < data->rdh.nCount; ++n)
    area += std::int64_t(rects[n].right - rects[n].left) * (rects[n].bottom - rects[n].top);
  return area;
}

}  // namespace

// A layered window hides what is below only when it is drawn with
// full constant alpha and no colour key; one drawn with per-pixel alpha has
// no attributes to read and counts as see-through.
bool is_see_through(HWND window) {
  const LONG_PTR ex_style = GetWindowLongPtrW(window, GWL_EXSTYLE);
  if (ex_style & (WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW)) return true;
  if (!(ex_style & WS_EX_LAYERED)) return false;
  COLORREF key = 0;
  BYTE alpha = 255;
  DWORD flags = 0;
  if (!GetLayeredWindowAttributes(window, &key, &alpha, &flags)) return true;
  // The flags tell which attribute applies: alpha 254 with LWA_ALPHA lets the desktop through,
  // while 255 without a colour key hides it.
  return (flags & LWA_COLORKEY) || ((flags & LWA_ALPHA) && alpha < 255);
}

bool window_hides_desktop(HWND window, DWORD ignored) {
  if (!IsWindowVisible(window) || IsIconic(window) || is_desktop_window(window) ||
      is_cloaked(window) || is_see_through(window)) {
    return false;
  }
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  return process != ignored;
}

// On a 1920x1080 monitor, a window down to y = 1040 leaves 1920 x 40 = 76800; a taskbar over that
// strip brings it to 0.
std::int64_t desktop_area_shown(const RECT& monitor, const std::vector<RECT>& windows) {
  HRGN shown = CreateRectRgnIndirect(&monitor);
  if (!shown) return 0;
  HRGN cut = CreateRectRgn(0, 0, 0, 0);
  for (const RECT& window : windows) {
    // One scratch region is reshaped for every window. A failure ends the cutting early, which
    // leaves more area shown, never less.
    if (!cut || !SetRectRgn(cut, window.left, window.top, window.right, window.bottom)) break;
    if (CombineRgn(shown, shown, cut, RGN_DIFF) == NULLREGION) break;
  }
  const std::int64_t area = region_area(shown);
  if (cut) DeleteObject(cut);
  DeleteObject(shown);
  return area;
}

std::vector<bool> covered_monitors(const std::vector<Rect>& monitors, DWORD ignored) {
  std::pair<DWORD, std::vector<RECT>> walk{ignored, {}};
  EnumWindows(add_hiding_window, reinterpret_cast<LPARAM>(&walk));
  std::vector<bool> covered;
  for (const Rect& m : monitors) {
    // Right and bottom are exclusive edges: x = -1920 with width 1920 gives right = 0.
    const RECT rect{m.x, m.y, static_cast<LONG>(m.x + std::int64_t(m.width)),
                    static_cast<LONG>(m.y + std::int64_t(m.height))};
    covered.push_back(mostly_covered(desktop_area_shown(rect, walk.second), m));
  }
  return covered;
}

}  // namespace eg::win32
