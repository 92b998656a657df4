// The shared script text of window.egShell (see docs/bridge.md).
#include "lib/bridge_shim.h"

namespace eg {

// The text is a run of declarations, so its names live only in the function a shell wraps around
// it. `deliver` stores the payload before it looks for listeners, which lets `listen` replay it to
// a late one. The replay waits for a microtask and is skipped when the handler was removed
// meanwhile, or when a different payload came in, since `deliver` has then called the handler
// itself. Each handler parses its own copy, and one that throws is logged without stopping the
// rest.
std::string_view bridge_shim_events() {
  return R"JS(  const textOf = (error) =>
    error && typeof error.message === 'string' ? error.message : String(error);
  const listeners = new Map();
  // The newest payload of each event this document has received: a listener
  // that comes later (a page still loading its data) starts from it, so an
  // event sent while the page was starting is not lost.
  const latest = new Map();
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

  const call = (handler, event, payloadText) => {
    try {
      handler({ event, payload: JSON.parse(payloadText) });
    } catch (error) {
      console.error(error);
    }
  };

  const listen = (event, handler) => {
    const name = String(event);
    const id = nextId++;
    if (!listeners.has(name)) listeners.set(name, new Map());
    const set = listeners.get(name);
    set.set(id, handler);
    if (latest.has(name)) {
      // After the caller's own set-up; a newer event reaches the handler itself.
      const text = latest.get(name);
      Promise.resolve().then(() => {
        if (latest.get(name) === text && set.get(id) === handler) call(handler, name, text);
      });
    }
    const unlisten = () => {
      set.delete(id);
    };
    return Promise.resolve(unlisten);
  };

  const deliver = (event, payloadText) => {
    latest.set(event, payloadText);
    const set = listeners.get(event);
    if (!set) return;
    for (const handler of Array.from(set.values())) call(handler, event, payloadText);
  };
)JS";
}

// Needs `invoke`, `listen` and `deliver` in the same scope. Neither property is writable or
// configurable, so page code cannot replace them, and running this text twice in one document
// throws a TypeError.
std::string_view bridge_shim_publish() {
  return R"JS(  Object.defineProperty(window, 'egShell', {
    value: Object.freeze({ invoke, listen }),
    enumerable: true,
  });
  Object.defineProperty(window, '__egShellDeliver', { value: deliver });
)JS";
}

}  // namespace eg
