// The desktop's background colour and the wallpaper's shape from its pixels.
#include "platform/linux/x11/desktop_mask.h"

#include <cstdlib>
#include <unordered_map>

namespace eg::gtk {
namespace {

// Dithered solid backgrounds vary by a step or two per channel, and labels'
// faint halos by up to 8: covering those too leaves no fringe of the desktop's
// colour round the labels.
constexpr int tolerance = 8;

bool near(std::uint32_t a, std::uint32_t b) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int ca = static_cast<int>((a >> shift) & 0xff);
    const int cb = static_cast<int>((b >> shift) & 0xff);
    if (std::abs(ca - cb) > tolerance) return false;
  }
  return true;
}

}  // namespace

std::optional<std::uint32_t> solid_background(const DesktopPixels& desktop) {
  if (!desktop.data || desktop.width <= 0 || desktop.height <= 0) return std::nullopt;
  // A sparse grid is enough to tell a plain colour from a picture.
  constexpr int step = 4;
  std::unordered_map<std::uint32_t, int> counts;
  int samples = 0;
  for (int y = 0; y < desktop.height; y += step) {
    const std::uint32_t* row = desktop.data + static_cast<std::size_t>(y) * desktop.stride;
    for (int x = 0; x < desktop.width; x += step) {
      ++counts[row[x] & 0xffffffu];
      ++samples;
    }
  }
  std::uint32_t best = 0;
  int best_count = 0;
  for (const auto& [colour, count] : counts) {
    if (count > best_count) best = colour, best_count = count;
  }
  if (best_count * 2 < samples) return std::nullopt;
  return best;
}

std::vector<std::uint8_t> wallpaper_bitmap(const DesktopPixels& desktop, const Rect& area,
                                           std::uint32_t background) {
  const int row_bytes = (static_cast<int>(area.width) + 7) / 8;
  std::vector<std::uint8_t> bits(static_cast<std::size_t>(row_bytes) * area.height, 0xff);
  for (int v = 0; v < static_cast<int>(area.height); ++v) {
    const int dy = area.y + v - desktop.y;
    if (dy < 0 || dy >= desktop.height) continue;
    const std::uint32_t* row = desktop.data + static_cast<std::size_t>(dy) * desktop.stride;
    std::uint8_t* out = bits.data() + static_cast<std::size_t>(v) * row_bytes;
    for (int u = 0; u < static_cast<int>(area.width); ++u) {
      const int dx = area.x + u - desktop.x;
      if (dx < 0 || dx >= desktop.width) continue;
      if (!near(row[dx], background)) out[u / 8] &= static_cast<std::uint8_t>(~(1u << (u % 8)));
    }
  }
  return bits;
}

}  // namespace eg::gtk
