// The parts of the page's window.egShell that every shell shares: event
// listeners and their delivery, and publishing the object. Each shell's
// script wraps them in its own function, around its own `invoke`.
#pragma once

#include <string_view>

namespace eg {

// Defines `textOf`, `invokeWith(send)`, `listen` and
// `deliver(event, payloadText)`.
std::string_view bridge_shim_events();

// Publishes window.egShell {invoke, listen} and window.__egShellDeliver;
// runs after the shell's `invoke` is defined.
std::string_view bridge_shim_publish();

}  // namespace eg
