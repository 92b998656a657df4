// Our own client declarations of the wlroots foreign-toplevel management
// protocol (version 3), written from its published message lists: the window
// list with each window's states, which Debian ships no header for.
#pragma once

#include <cstdint>

#include <wayland-client-core.h>

namespace eg::gtk::foreign_toplevel {

extern const wl_interface manager_interface;  // zwlr_foreign_toplevel_manager_v1
extern const wl_interface handle_interface;   // zwlr_foreign_toplevel_handle_v1
constexpr std::uint32_t max_version = 3;

// Values in a handle's `state` array.
enum State : std::uint32_t { maximized = 0, minimized = 1, activated = 2, fullscreen = 3 };

// Event handlers in the protocol's order; each receives the listener's data.
struct ManagerListener {
  void (*toplevel)(void* data, wl_proxy* manager, wl_proxy* handle);
  void (*finished)(void* data, wl_proxy* manager);
};
struct HandleListener {
  void (*title)(void* data, wl_proxy* handle, const char* title);
  void (*app_id)(void* data, wl_proxy* handle, const char* app_id);
  void (*output_enter)(void* data, wl_proxy* handle, wl_proxy* output);
  void (*output_leave)(void* data, wl_proxy* handle, wl_proxy* output);
  void (*state)(void* data, wl_proxy* handle, wl_array* states);
  void (*done)(void* data, wl_proxy* handle);
  void (*closed)(void* data, wl_proxy* handle);
  void (*parent)(void* data, wl_proxy* handle, wl_proxy* parent);
};

// Request opcodes used here.
constexpr std::uint32_t manager_stop = 0;
constexpr std::uint32_t handle_destroy = 7;

}  // namespace eg::gtk::foreign_toplevel
