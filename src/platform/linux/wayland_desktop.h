// The Wayland desktop: wallpaper windows as background layer surfaces, and the
// full-screen test from the compositor's list of windows and their states.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>

#include <gtk/gtk.h>

#include "lib/shell.h"

struct wl_display;
struct wl_proxy;
struct wl_registry;
struct wl_array;

namespace eg::gtk {

// Before GTK starts: true when WAYLAND_DISPLAY names a compositor that offers
// layer surfaces, so the wallpaper can live there instead of in XWayland.
bool wayland_layer_shell_offered();
// After GTK starts: true when GTK speaks Wayland to a compositor with layer surfaces.
bool layer_surfaces_in_use();

// True in a KDE Plasma session (XDG_CURRENT_DESKTOP names KDE).
bool plasma_session();

// GTK thread: makes a built window a background layer surface that fills the
// given monitor, takes no keyboard input, ignores panels, and shows it.
Status attach_layer_window(GtkWindow* window, GdkMonitor* monitor);

// Reads the compositor's window states over its own connection, so any thread
// may ask. Compositors without the foreign-toplevel list answer false.
class ToplevelProbe {
 public:
  ToplevelProbe() = default;
  ToplevelProbe(const ToplevelProbe&) = delete;
  ToplevelProbe& operator=(const ToplevelProbe&) = delete;
  ~ToplevelProbe();

  // True when the activated window is full screen.
  bool active();
  // True when every output shows a window that is maximised or full screen.
  bool monitors_covered();

  // Listener entry points (the protocol's C callbacks land here).
  struct Toplevel {
    std::uint32_t pending = 0, states = 0;  // bit per state
    std::set<wl_proxy*> outputs;
  };
  void add_global(wl_registry* registry, std::uint32_t name, const char* interface,
                  std::uint32_t version);
  void remove_global(std::uint32_t name);
  void add_toplevel(wl_proxy* handle);
  Toplevel* toplevel(wl_proxy* handle);
  void close_toplevel(wl_proxy* handle);
  void manager_finished();

 private:
  bool refresh();  // under mutex_: connects if needed and brings the states up to date
  bool connect();
  void disconnect();

  std::mutex mutex_;
  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_proxy* manager_ = nullptr;
  std::map<std::uint32_t, wl_proxy*> outputs_;  // registry name -> bound output
  std::map<wl_proxy*, Toplevel> toplevels_;
};

}  // namespace eg::gtk
