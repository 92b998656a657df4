// The page side of the bridge: the script that defines window.egShell.
#pragma once

#include <string>
#include <string_view>

namespace eg::gtk {

// Name of the script message handler the bridge posts to.
inline constexpr std::string_view bridge_handler = "egShell";

// Name of the view's object data that holds its bridge key.
inline constexpr const char* bridge_key_name = "eg-bridge-key";

// Injected into the main frame before any page script. Every message it sends
// starts with `key` (letters and digits only), which the native side checks.
std::string bridge_script(std::string_view key);

// A new random key for one view's bridge.
std::string new_bridge_key();

// Body of the function that hands an event to the page; its arguments are
// `event` (the name) and `payload` (the JSON text).
std::string_view deliver_event_function();

}  // namespace eg::gtk
