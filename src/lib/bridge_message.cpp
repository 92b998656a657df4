// Decoding page calls and encoding replies.
#include "lib/bridge_message.h"

namespace eg {

Result<PageCall> parse_page_call(std::string_view text) {
  Json call = Json::parse(text, nullptr, false);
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
