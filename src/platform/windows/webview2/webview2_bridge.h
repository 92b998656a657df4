// The page side of window.egShell in the WebView2 runtime and the text of the
// web messages it exchanges with the program. Every message is a string:
//   page -> program   "<call id>:" + JSON {"command", "args"}
//   program -> page   "r<call id>:v" + the value's JSON text ("" for no value)
//                     "r<call id>:e" + the error text
//                     "m" + event name + "\n" + the payload's JSON text
// Values travel as JSON text and are parsed on the far side.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/windows/webview2/web_engine.h"

namespace eg::win32 {

// Added as a document-created script before the start-up record's.
std::string webview2_bridge_script();

struct BridgeCall {
  std::uint64_t id = 0;
  std::string text;  // {"command", "args"}
};

// The shim's first message in each new document: from then on events reach it.
inline constexpr std::string_view bridge_ready_message = "ready";

// A page's call; nothing when the message does not carry a call id.
std::optional<BridgeCall> parse_bridge_call(std::string_view message);

std::string bridge_reply_message(std::uint64_t id, const PageReply& reply);
std::string bridge_event_message(std::string_view event, std::string_view payload_text);

}  // namespace eg::win32
