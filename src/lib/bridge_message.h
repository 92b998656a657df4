// The bridge's messages as text, the same for every window shell: a page's
// call coming in and a command's reply going out.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace eg {

// A page's call: {"command": name, "args": {...}} as JSON text.
struct PageCall {
  std::string command;
  Json args;  // an empty object when the call has none
};

// The call in `text`; "invalid message" for anything else.
Result<PageCall> parse_page_call(std::string_view text);

// A command's success value as the page receives it: JSON text, and the
// empty text for "no value".
std::string reply_text(const std::optional<Json>& value);

}  // namespace eg
