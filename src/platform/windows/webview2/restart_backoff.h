// How long a view that keeps failing waits before its next start: nothing
// the first time, then 1 s doubling up to a minute; a view that ran for a
// minute since its last failure starts over.
#pragma once

#include <algorithm>
#include <cstdint>

namespace eg::win32 {

inline constexpr std::uint32_t calm_after_ms = 60'000;
inline constexpr std::uint32_t longest_wait_ms = 60'000;

// The wait before the try after `failures_in_a_row` failures.
constexpr std::uint32_t restart_delay_ms(int failures_in_a_row) {
  if (failures_in_a_row <= 1) return 0;
  const int doublings = std::min(failures_in_a_row - 2, 16);
  return std::min<std::uint32_t>(1000u << doublings, longest_wait_ms);
}

class RestartBackoff {
 public:
  // A failure at `now_ms` (a tick count); the wait before the next try.
  std::uint32_t failed(std::uint32_t now_ms) {
    failures_ = (failures_ > 0 && now_ms - last_ms_ < calm_after_ms) ? failures_ + 1 : 1;
    last_ms_ = now_ms;
    return restart_delay_ms(failures_);
  }

 private:
  int failures_ = 0;
  std::uint32_t last_ms_ = 0;
};

}  // namespace eg::win32
