// The settings reader: any bytes give a record or the defaults, and a record
// it accepts writes back to text it accepts again.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lib/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto settings = eg::parse_settings(text)) {
    if (eg::parse_settings(eg::settings_text(*settings)) != settings) std::abort();
  }
  return 0;
}
