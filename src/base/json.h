// The JSON value type shared by every layer, and its text form.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace eg {

using Json = nlohmann::json;

// The value as JSON text; never throws: text that is not UTF-8 comes out with
// U+FFFD in place of the bad bytes. `indent` < 0 gives the compact form.
template <class BasicJson>
std::string json_text(const BasicJson& value, int indent = -1) {
  return value.dump(indent, ' ', false, BasicJson::error_handler_t::replace);
}

}  // namespace eg
