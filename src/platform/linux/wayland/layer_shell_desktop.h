// The Wayland desktop: wallpaper windows as background layer surfaces, and the
// full-screen test from the compositor's list of windows and their states.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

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

// Which output each monitor is: the output whose logical place starts where
// the monitor does, else the output at the monitor's own index (a compositor
// without output places lists both in the same order). -1: none.
std::vector<int> output_of_monitors(const std::vector<Monitor>& monitors,
                                    const std::vector<std::optional<Rect>>& output_places);

// A window as the compositor's list tells it: its states (a bit per
// foreign-toplevel state value) and the outputs (indexes) it is on.
struct ListedWindow {
  std::uint32_t states = 0;
  std::vector<std::size_t> outputs;
};
// Per monitor: a window on its output is maximised or full screen and not
// minimised. Window places are the compositor's secret, so nothing else counts.
std::vector<bool> monitors_filled(const std::vector<Monitor>& monitors,
                                  const std::vector<std::optional<Rect>>& output_places,
                                  const std::vector<ListedWindow>& windows);

// Follows the compositor's window states over its own connection, so any
// thread may ask. Compositors without the foreign-toplevel list answer false.
class ToplevelProbe {
 public:
  ToplevelProbe() = default;
  ToplevelProbe(const ToplevelProbe&) = delete;
  ToplevelProbe& operator=(const ToplevelProbe&) = delete;
  ~ToplevelProbe();

  // Listens on a thread of its own: `on_change` runs there once the
  // compositor has told a window's complete change. Without it, each
  // question asks the compositor first.
  bool start(std::function<void()> on_change);

  // True when the activated window is full screen.
  bool active();
  // Per monitor: an output that shows a window that is maximised or full
  // screen and not minimised.
  std::vector<bool> covered(const std::vector<Monitor>& monitors);

  // Listener entry points (the protocol's C callbacks land here).
  struct Toplevel {
    std::uint32_t pending = 0, states = 0;  // bit per state
    std::set<wl_proxy*> outputs;
  };
  struct Output {
    wl_proxy* output = nullptr;
    wl_proxy* place_source = nullptr;  // its xdg-output
    std::optional<Rect> place;         // logical, once the compositor told it
    Rect pending;
  };
  void add_global(wl_registry* registry, std::uint32_t name, const char* interface,
                  std::uint32_t version);
  void remove_global(std::uint32_t name);
  void add_toplevel(wl_proxy* handle);
  Toplevel* toplevel(wl_proxy* handle);
  Output* output_of_place(wl_proxy* place_source);
  void close_toplevel(wl_proxy* handle);
  void manager_finished();
  void note_change() { changed_ = true; }

 private:
  bool refresh();  // under mutex_: connects if needed and brings the states up to date
  bool connect();
  void disconnect();
  void ask_place(Output& output);
  void listen();
  bool dispatch_once();

  std::mutex mutex_;
  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_proxy* manager_ = nullptr;
  wl_proxy* places_ = nullptr;               // zxdg_output_manager_v1, where offered
  std::map<std::uint32_t, Output> outputs_;  // registry name -> bound output
  std::map<wl_proxy*, Toplevel> toplevels_;
  bool changed_ = false;
  std::atomic<bool> listening_ = false;
  std::function<void()> on_change_;
  std::thread thread_;
};

}  // namespace eg::gtk
