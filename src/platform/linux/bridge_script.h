// The page side of the bridge: the script that defines window.egShell.
#pragma once

#include <string_view>

namespace eg::gtk {

// Name of the script message handler the bridge posts to.
inline constexpr std::string_view bridge_handler = "egShell";

// Injected into the main frame before any page script.
std::string_view bridge_script();

// Body of the function that hands an event to the page; its arguments are
// `event` (the name) and `payload` (the JSON text).
std::string_view deliver_event_function();

}  // namespace eg::gtk
