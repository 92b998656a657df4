// window.egShell: invoke(command, args) -> Promise, listen(event, handler).
// JSON crosses to and from the program as text; the page sees plain values.
#include "platform/linux/web/bridge_script.h"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

#include "lib/bridge_shim.h"

namespace eg::gtk {

std::string bridge_script(std::string_view key) {
  // The key proves a message came through this script, which runs in the main
  // frame only: a frame of another document cannot read it.
  std::string script =
      "(() => {\n  const key = '" + std::string(key) + "';\n" + R"JS(  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.egShell;
  if (!channel || window.egShell) return;
  const post = channel.postMessage.bind(channel);
)JS";
  script += bridge_shim_events();
  script += R"JS(
  const invoke = invokeWith((message) =>
    post(key + message).then(
      (reply) => (typeof reply === 'string' && reply !== '' ? JSON.parse(reply) : undefined),
      (error) => Promise.reject(textOf(error))));

)JS";
  script += bridge_shim_publish();
  script += "})();\n";
  return script;
}

std::string new_bridge_key() {
  unsigned char bytes[16] = {};
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    const ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) throw std::runtime_error("no random bytes for the bridge key");
    filled += static_cast<std::size_t>(got);
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string key;
  for (const unsigned char b : bytes) {
    key += digits[b >> 4];
    key += digits[b & 15];
  }
  return key;
}

std::string_view deliver_event_function() {
  return "if (typeof window.__egShellDeliver === 'function') "
         "window.__egShellDeliver(event, payload);";
}

}  // namespace eg::gtk
