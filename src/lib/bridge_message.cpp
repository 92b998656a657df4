// Decoding page calls and encoding replies.
#include "lib/bridge_message.h"

#include "data/json_body.h"

namespace eg {

Result<PageCall> parse_page_call(std::string_view text) {
  // The same bounds as data files: a page could otherwise nest its arguments
  // deep enough to overflow the stack when they are handled.
  auto parsed = parse_json_document(text);
  if (!parsed) return std::unexpected(std::string("invalid message"));
  Json& call = *parsed;
  if (!call.is_object() || !call.contains("command") || !call["command"].is_string()) {
    return std::unexpected(std::string("invalid message"));
  }
  PageCall out{call["command"].get<std::string>(), Json::object()};
  if (auto args = call.find("args"); args != call.end()) out.args = std::move(*args);
  return out;
}

std::string reply_text(const std::optional<Json>& value) {
  return value ? json_text(*value) : std::string();
}

}  // namespace eg
