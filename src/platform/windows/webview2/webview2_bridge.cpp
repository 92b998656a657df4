// window.egShell over the runtime's web messages.
#include "platform/windows/webview2/webview2_bridge.h"

#include "lib/bridge_shim.h"

namespace eg::win32 {

std::string webview2_bridge_script() {
  // Main frame only: frames of other documents get no bridge, and the program
  // refuses their messages by origin anyway.
  std::string script = R"JS((() => {
  'use strict';
  const channel = window.chrome && window.chrome.webview;
  if (!channel || window.egShell || window !== window.top) return;
)JS";
  // All pieces join inside one function scope: the text below uses deliver, invokeWith and textOf
  // without declaring them, so the shim's text has to supply them.
  script += bridge_shim_events();
  // Ids restart at 1 in every document, so a late reply could settle a new page's call;
  // ViewCore::on_message drops replies whose document has changed.
  script += R"JS(
  const pending = new Map();
  let nextCall = 1;

  const settle = (text) => {
    const colon = text.indexOf(':');
    const id = Number(text.slice(1, colon));
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    const body = text.slice(colon + 2);
    if (text[colon + 1] !== 'v') return call.reject(body);
    try {
      call.resolve(body === '' ? undefined : JSON.parse(body));
    } catch (error) {
      call.reject(textOf(error));
    }
  };

  channel.addEventListener('message', (message) => {
    const text = message.data;
    if (typeof text !== 'string') return;
    if (text[0] === 'r') return settle(text);
    if (text[0] !== 'm') return;
    const newline = text.indexOf('\n');
    if (newline > 0) deliver(text.slice(1, newline), text.slice(newline + 1));
  });

  const invoke = invokeWith((message) => {
    const id = nextCall++;
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject });
      channel.postMessage(id + ':' + message);
    });
  });

)JS";
  script += bridge_shim_publish();
  // Posted last, once the message listener is in place: the program answers by sending the events
  // it held back.
  script += "  channel.postMessage('";
  script += bridge_ready_message;
  script += "');\n})();\n";
  return script;
}

std::optional<BridgeCall> parse_bridge_call(std::string_view message) {
  const auto colon = message.find(':');
  // At most 15 digits: ids stay exact as JavaScript numbers.
  if (colon == 0 || colon == std::string_view::npos || colon > 15) return std::nullopt;
  BridgeCall call;
  // Digits only, so a sign or space rejects the message; "12:x" gives 1, then 1 * 10 + 2 = 12.
  for (const char c : message.substr(0, colon)) {
    if (c < '0' || c > '9') return std::nullopt;
    call.id = call.id * 10 + static_cast<std::uint64_t>(c - '0');
  }
  call.text = std::string(message.substr(colon + 1));
  return call;
}

// A value's text must be JSON or empty, or the page's parse throws and the call rejects. Id 12
// with the value true becomes "r12:vtrue".
std::string bridge_reply_message(std::uint64_t id, const PageReply& reply) {
  return "r" + std::to_string(id) + (reply.kind == PageReply::Kind::value ? ":v" : ":e") +
         reply.text;
}

// The page splits at the first newline, so the event name must not contain one; the payload may.
std::string bridge_event_message(std::string_view event, std::string_view payload_text) {
  std::string message = "m";
  message += event;
  message += '\n';
  message += payload_text;
  return message;
}

}  // namespace eg::win32
