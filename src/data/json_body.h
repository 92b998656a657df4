// Strict reading of one JSON document from bytes, for downloads and cache files.
#pragma once

#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace eg {

// The value, or the reader's description of the fault with its line and column.
// White space may surround the value; anything else after it is a fault, and
// so is a document nested deeper than 32 levels or holding over a million
// values.
Result<Json> parse_json_document(std::string_view bytes);

}  // namespace eg
