// The origin check that guards the bridge: an address it accepts really is on
// the program's origin, and every page address it builds passes it.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/linux/web/page_origin.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace eg::gtk;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (is_page_origin(text)) {
    const auto rest = text.substr(page_origin.size());
    if (!text.starts_with(page_origin) ||
        !(rest.empty() || rest[0] == '/' || rest[0] == '?' || rest[0] == '#')) {
      std::abort();
    }
  }
  if (!is_page_origin(page_uri(text))) std::abort();
  return 0;
}
