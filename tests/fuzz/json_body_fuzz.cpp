// The JSON body reader: any bytes give a value or a fault text, and a value
// turns back into text without trouble (the reply path of the bridge).
#include <cstdint>
#include <string_view>

#include "data/json_body.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (const auto value = eg::parse_json_document(bytes)) (void)eg::json_text(*value);
  return 0;
}
