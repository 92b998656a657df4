// Desktop coverage from cairo regions.
#include "platform/linux/x11/desktop_region.h"

#include <algorithm>
#include <limits>

#include <cairo.h>

namespace eg::gtk {
namespace {

// cairo regions hold int coordinates; X11 rectangles fit, a stray huge one is cut.
constexpr std::int64_t largest = std::numeric_limits<int>::max() / 2;

// Half of INT_MAX on each side keeps position plus size inside an int: 1073741823 + 1073741823 is
// 2147483646.
int clamped(std::int64_t value) { return static_cast<int>(std::clamp(value, -largest, largest)); }

cairo_rectangle_int_t cairo_rect(const Rect& rect) {
  return {clamped(rect.x), clamped(rect.y), clamped(rect.width), clamped(rect.height)};
}

}  // namespace

// Starts from the whole monitor and cuts each window out, so windows that overlap are not counted
// twice. On a 1920x1080 monitor, windows 960 wide at x 0 and x 480 leave the last 480 columns,
// 518400 pixels.
std::int64_t desktop_area_shown(const Rect& monitor, const std::vector<Rect>& windows) {
  const cairo_rectangle_int_t whole = cairo_rect(monitor);
  cairo_region_t* shown = cairo_region_create_rectangle(&whole);
  for (const Rect& window : windows) {
    if (cairo_region_is_empty(shown)) break;
    const cairo_rectangle_int_t cut = cairo_rect(window);
    cairo_region_subtract_rectangle(shown, &cut);
  }
  std::int64_t area = 0;
  for (int i = 0, n = cairo_region_num_rectangles(shown); i < n; ++i) {
    cairo_rectangle_int_t part;
    cairo_region_get_rectangle(shown, i, &part);
    // A region's rectangles do not overlap, so their areas add up; the product is widened before
    // it is taken.
    area += std::int64_t(part.width) * part.height;
  }
  cairo_region_destroy(shown);
  return area;
}

// Entry n belongs to monitor n, so the order must stay.
std::vector<bool> covered_monitors_of(const std::vector<Rect>& monitors,
                                      const std::vector<Rect>& windows) {
  std::vector<bool> covered;
  covered.reserve(monitors.size());
  for (const Rect& monitor : monitors)
    covered.push_back(mostly_covered(desktop_area_shown(monitor, windows), monitor));
  return covered;
}

}  // namespace eg::gtk
