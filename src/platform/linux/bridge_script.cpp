// window.egShell: invoke(command, args) -> Promise, listen(event, handler).
// JSON crosses to and from the program as text; the page sees plain values.
#include "platform/linux/bridge_script.h"

namespace eg::gtk {

// Supplies the page half of the bridge as script text. The script does nothing where the message
// channel is missing or the bridge already exists. A call goes out as one JSON string; a non-empty
// string reply is parsed, any other reply gives undefined, and failures reject with plain text.
// Handlers are kept per event under a running id, which is how unlisten removes just one. Delivery
// walks a copy of the handlers, and one that throws does not stop the rest.
std::string_view bridge_script() {
  return R"JS((() => {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.egShell;
  if (!channel || window.egShell) return;
  const textOf = (error) =>
    error && typeof error.message === 'string' ? error.message : String(error);
  const listeners = new Map();
  let nextId = 1;

  const invoke = (command, args) => {
    let message;
    try {
      message = JSON.stringify({ command: String(command), args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject(textOf(error));
    }
    return channel.postMessage(message).then(
      (reply) => (typeof reply === 'string' && reply !== '' ? JSON.parse(reply) : undefined),
      (error) => Promise.reject(textOf(error)));
  };

  const listen = (event, handler) => {
    const name = String(event);
    const id = nextId++;
    if (!listeners.has(name)) listeners.set(name, new Map());
    listeners.get(name).set(id, handler);
    const unlisten = () => {
      const set = listeners.get(name);
      if (set) set.delete(id);
    };
    return Promise.resolve(unlisten);
  };

  const deliver = (event, payloadText) => {
    const set = listeners.get(event);
    if (!set || set.size === 0) return;
    const payload = JSON.parse(payloadText);
    for (const handler of Array.from(set.values())) {
      try {
        handler({ event, payload });
      } catch (error) {
        console.error(error);
      }
    }
  };

  Object.defineProperty(window, 'egShell', {
    value: Object.freeze({ invoke, listen }),
    enumerable: true,
  });
  Object.defineProperty(window, '__egShellDeliver', { value: deliver });
})();
)JS";
}

// The type check makes an event a no-op in a page where the bridge was not installed, instead of a
// script error.
std::string_view deliver_event_function() {
  return "if (typeof window.__egShellDeliver === 'function') "
         "window.__egShellDeliver(event, payload);";
}

}  // namespace eg::gtk
