// Our own client declarations of the xdg-output protocol (version 1), written
// from its published message lists: where each output sits in the
// compositor's logical space, which plain wl_output does not tell.
#pragma once

#include <cstdint>

#include <wayland-client-core.h>

namespace eg::gtk::xdg_output {

extern const wl_interface manager_interface;  // zxdg_output_manager_v1
extern const wl_interface output_interface;   // zxdg_output_v1

// Event handlers in the protocol's order; each receives the listener's data.
struct OutputListener {
  void (*logical_position)(void* data, wl_proxy* output, std::int32_t x, std::int32_t y);
  void (*logical_size)(void* data, wl_proxy* output, std::int32_t width, std::int32_t height);
  void (*done)(void* data, wl_proxy* output);
};

// Request opcodes used here.
constexpr std::uint32_t manager_get_output = 1;
constexpr std::uint32_t output_destroy = 0;

}  // namespace eg::gtk::xdg_output
