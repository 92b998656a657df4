// Rectangles on the screen.
#pragma once

#include <cstdint>

namespace eg {

// A rectangle in physical pixels, virtual-screen coordinates.
struct Rect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  bool operator==(const Rect&) const = default;
};

// The area two rectangles share; 0 when they do not meet.
inline std::int64_t overlap_area(const Rect& a, const Rect& b) {
  const std::int64_t left = a.x > b.x ? a.x : b.x;
  const std::int64_t top = a.y > b.y ? a.y : b.y;
  const std::int64_t a_right = std::int64_t(a.x) + a.width, b_right = std::int64_t(b.x) + b.width;
  const std::int64_t a_bottom = std::int64_t(a.y) + a.height;
  const std::int64_t b_bottom = std::int64_t(b.y) + b.height;
  const std::int64_t right = a_right < b_right ? a_right : b_right;
  const std::int64_t bottom = a_bottom < b_bottom ? a_bottom : b_bottom;
  return right > left && bottom > top ? (right - left) * (bottom - top) : 0;
}

// A monitor counts as covered when less than 2 % of it still shows the
// desktop: a thin strip beside a snapped window is not worth drawing for.
inline bool mostly_covered(std::int64_t desktop_area_shown, const Rect& monitor) {
  const std::int64_t area = std::int64_t(monitor.width) * monitor.height;
  return area > 0 && desktop_area_shown * 50 < area;
}

}  // namespace eg
