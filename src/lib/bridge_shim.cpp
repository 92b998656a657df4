// The shared script text of window.egShell (see docs/bridge.md).
#include "lib/bridge_shim.h"

namespace eg {

std::string_view bridge_shim_events() {
  return R"JS(  const textOf = (error) =>
    error && typeof error.message === 'string' ? error.message : String(error);
  const listeners = new Map();
  let nextId = 1;

  // invoke over a shell's send(callText) -> promise of the value; arguments
  // that JSON cannot hold reject before anything is sent.
  const invokeWith = (send) => (command, args) => {
    let message;
    try {
      message = JSON.stringify({ command: String(command), args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject(textOf(error));
    }
    return send(message);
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
)JS";
}

std::string_view bridge_shim_publish() {
  return R"JS(  Object.defineProperty(window, 'egShell', {
    value: Object.freeze({ invoke, listen }),
    enumerable: true,
  });
  Object.defineProperty(window, '__egShellDeliver', { value: deliver });
)JS";
}

}  // namespace eg
