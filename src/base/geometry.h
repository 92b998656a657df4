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

}  // namespace eg
