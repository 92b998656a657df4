// The monitor list on the three-monitor layout of the Xorg pass.
#include "platform/windows/monitor_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

namespace eg::win32 {
namespace {

auto key(const Monitor& m) { return std::tuple(m.rect.x, m.rect.y, m.rect.width, m.rect.height); }

TEST(MonitorList, GivesEveryMonitorsWholeRectangleRelativeToThePrimary) {
  const auto monitors = list_monitors();
  ASSERT_TRUE(monitors) << monitors.error();
  // Primary 1920x1080, one of the same size to its left, a 1280x1024 one to
  // its right and 200 pixels higher (scripts/test-windows.sh).
  std::vector<std::tuple<std::int32_t, std::int32_t, std::uint32_t, std::uint32_t>> seen;
  for (const auto& m : *monitors) {
    seen.push_back(key(m));
    EXPECT_EQ(m.scale, 1.0) << "Wine gives every monitor the system DPI";
  }
  std::sort(seen.begin(), seen.end());
  const decltype(seen) expected = {
      {-1920, 0, 1920, 1080}, {0, 0, 1920, 1080}, {1920, -200, 1280, 1024}};
  EXPECT_EQ(seen, expected);
  // The system's order puts the primary first.
  EXPECT_EQ(key(monitors->front()), std::tuple(0, 0, 1920u, 1080u));
}

}  // namespace
}  // namespace eg::win32
