// Where a desktop program's own window shows through the wallpaper: its
// pixels that differ from its solid background colour (icons, labels,
// selection and hover), read as 32-bit pixels (0xAARRGGBB, alpha ignored).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/geometry.h"

namespace eg::gtk {

struct DesktopPixels {
  const std::uint32_t* data = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;  // in pixels
  int x = 0;       // where the desktop window sits on the screen
  int y = 0;
};

// The colour that covers at least half of the desktop; absent for a picture,
// a gradient or an empty image.
std::optional<std::uint32_t> solid_background(const DesktopPixels& desktop);

// An X bitmap (rows padded to bytes, least significant bit first) over `area`
// (screen coordinates): 1 where the wallpaper shows, 0 where the desktop's
// own pixels differ from `background`. Outside the desktop window it is 1.
std::vector<std::uint8_t> wallpaper_bitmap(const DesktopPixels& desktop, const Rect& area,
                                           std::uint32_t background);

}  // namespace eg::gtk
