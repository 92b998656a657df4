// The line a second launch hands to the first instance: checked or dropped,
// and what passes round-trips.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lib/hand_over.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  if (const auto hand_over = eg::parse_hand_over(line)) {
    const auto again = eg::parse_hand_over(eg::hand_over_text(*hand_over));
    // Text that is not UTF-8 comes back repaired, so only the shape must hold.
    if (!again || again->argv.size() != hand_over->argv.size() ||
        again->request != hand_over->request)
      std::abort();
  }
  return 0;
}
