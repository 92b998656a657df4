// Layer-surface wallpaper windows (gtk-layer-shell) and the foreign-toplevel
// full-screen test (libwayland-client).
#include "platform/linux/wayland/layer_shell_desktop.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>

#include <gtk-layer-shell/gtk-layer-shell.h>
#include <wayland-client.h>

#include "platform/linux/wayland/foreign_toplevel_protocol.h"
#include "platform/linux/wayland/xdg_output_protocol.h"

namespace eg::gtk {
namespace {

namespace ft = foreign_toplevel;
namespace xo = xdg_output;

// Puts GTK windows on the compositor's background layer and works out which monitors are filled by
// a maximized or full-screen window. ToplevelProbe has its own Wayland connection, whose registry
// leads to the window list, the outputs and their places; the static listeners store what arrives
// in the probe. Window states and output places wait as pending until their "done" event. active()
// and covered() read the result under mutex_, asking the compositor themselves unless the thread
// from start() is listening. bit() makes a mask of a state number: 2 gives 4, and 32 or more gives
// 0, as a wider shift is undefined.
constexpr std::uint32_t bit(std::uint32_t state) { return state < 32 ? 1u << state : 0; }

struct LayerShellSeen {
  bool offered = false;
};

void note_layer_shell(void* data, wl_registry*, std::uint32_t, const char* interface,
                      std::uint32_t) {
  if (std::strcmp(interface, "zwlr_layer_shell_v1") == 0) {
    static_cast<LayerShellSeen*>(data)->offered = true;
  }
}
void ignore_removal(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener layer_shell_listener{note_layer_shell, ignore_removal};

ToplevelProbe& probe_of(void* data) { return *static_cast<ToplevelProbe*>(data); }

void on_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
               std::uint32_t version) {
  probe_of(data).add_global(registry, name, interface, version);
}
void on_global_remove(void* data, wl_registry*, std::uint32_t name) {
  probe_of(data).remove_global(name);
}
const wl_registry_listener probe_registry_listener{on_global, on_global_remove};

// Events of no interest still need a function, because libwayland aborts on an empty listener
// slot.
void on_title(void*, wl_proxy*, const char*) {}
void on_app_id(void*, wl_proxy*, const char*) {}
// Output changes, like state changes, count once the window's `done` comes.
void on_output_enter(void* data, wl_proxy* handle, wl_proxy* output) {
  // The lookup gives null for a handle that is not in the list, hence the test in each of these
  // handlers.
  if (auto* t = probe_of(data).toplevel(handle)) t->outputs.insert(output);
}
void on_output_leave(void* data, wl_proxy* handle, wl_proxy* output) {
  if (auto* t = probe_of(data).toplevel(handle)) t->outputs.erase(output);
}
void on_state(void* data, wl_proxy* handle, wl_array* states) {
  auto* t = probe_of(data).toplevel(handle);
  if (!t) return;
  // The event carries the full set of states, so the mask starts from zero each time: the values 0
  // and 2 give 1 | 4 = 5.
  t->pending = 0;
  const auto* values = static_cast<const std::uint32_t*>(states->data);
  // The array's size is in bytes: 8 bytes hold two states.
  for (std::size_t i = 0; i < states->size / sizeof(std::uint32_t); ++i) {
    t->pending |= bit(values[i]);
  }
}
// A window's changes count together, once the compositor says they are complete.
void on_done(void* data, wl_proxy* handle) {
  if (auto* t = probe_of(data).toplevel(handle)) t->states = t->pending;
  probe_of(data).note_change();
}
void on_closed(void* data, wl_proxy* handle) {
  probe_of(data).close_toplevel(handle);
  probe_of(data).note_change();
}
void on_parent(void*, wl_proxy*, wl_proxy*) {}
const ft::HandleListener handle_listener{on_title, on_app_id, on_output_enter, on_output_leave,
                                         on_state, on_done,   on_closed,       on_parent};

void on_toplevel(void* data, wl_proxy*, wl_proxy* handle) { probe_of(data).add_toplevel(handle); }
void on_finished(void* data, wl_proxy*) { probe_of(data).manager_finished(); }
const ft::ManagerListener manager_listener{on_toplevel, on_finished};

void on_logical_position(void* data, wl_proxy* source, std::int32_t x, std::int32_t y) {
  if (auto* output = probe_of(data).output_of_place(source)) {
    output->pending.x = x;
    output->pending.y = y;
  }
}
void on_logical_size(void* data, wl_proxy* source, std::int32_t width, std::int32_t height) {
  if (auto* output = probe_of(data).output_of_place(source)) {
    // A negative size becomes 0; cast directly, -1 would turn into 4294967295.
    output->pending.width = static_cast<std::uint32_t>(std::max(width, 0));
    output->pending.height = static_cast<std::uint32_t>(std::max(height, 0));
  }
}
void on_place_done(void* data, wl_proxy* source) {
  // Position and size are taken over together, so a reader does not see the new position with the
  // old size.
  if (auto* output = probe_of(data).output_of_place(source)) output->place = output->pending;
  probe_of(data).note_change();
}
const xo::OutputListener place_listener{on_logical_position, on_logical_size, on_place_done};

using Listener = void (**)(void);
template <class T>
Listener listener(const T& table) {
  // libwayland takes a listener as a plain array of function pointers and picks one by event
  // opcode; the structs hold nothing but such pointers, in event order.
  return reinterpret_cast<Listener>(const_cast<T*>(&table));
}

}  // namespace

bool wayland_layer_shell_offered() {
  const char* name = g_getenv("WAYLAND_DISPLAY");
  // Checked first because wl_display_connect(nullptr) falls back to a default socket name when the
  // variable is unset.
  if (!name || !*name) return false;
  wl_display* display = wl_display_connect(nullptr);
  if (!display) return false;
  LayerShellSeen seen;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &layer_shell_listener, &seen);
  // The roundtrip returns after the registry has announced its current globals, so `seen` is
  // filled in by then. Nothing here needs GTK to be initialised.
  wl_display_roundtrip(display);
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return seen.offered;
}

bool layer_surfaces_in_use() { return gtk_layer_is_supported(); }

bool plasma_session() {
  const char* desktops = g_getenv("XDG_CURRENT_DESKTOP");
  if (!desktops) return false;
  gchar** names = g_strsplit(desktops, ":", -1);
  bool kde = false;
  // The variable is a colon-separated list. Whole names are compared without regard to case, so
  // "foo:kde" matches and "KDE2" does not.
  for (gchar** name = names; *name; ++name) kde = kde || g_ascii_strcasecmp(*name, "KDE") == 0;
  g_strfreev(names);
  return kde;
}

// May be called again to move a window: the layer setup runs once, while the monitor and the
// child's size request are set on each call.
Status attach_layer_window(GtkWindow* window, GdkMonitor* monitor) {
  if (!monitor) return std::unexpected(std::string("desktop layer: no such monitor"));
  if (!gtk_layer_is_supported()) {
    return std::unexpected(std::string("desktop layer: the compositor offers no layer surfaces"));
  }
  GtkWidget* widget = GTK_WIDGET(window);
  if (!gtk_layer_is_layer_window(window)) {
    // A surface becomes a layer surface only before GTK realises it.
    if (gtk_widget_get_visible(widget)) gtk_widget_hide(widget);
    if (gtk_widget_get_realized(widget)) gtk_widget_unrealize(widget);
    gtk_layer_init_for_window(window);
    gtk_layer_set_namespace(window, "wallpaper");
    gtk_layer_set_layer(window, GTK_LAYER_SHELL_LAYER_BACKGROUND);
    for (const auto edge : {GTK_LAYER_SHELL_EDGE_LEFT, GTK_LAYER_SHELL_EDGE_RIGHT,
                            GTK_LAYER_SHELL_EDGE_TOP, GTK_LAYER_SHELL_EDGE_BOTTOM}) {
      gtk_layer_set_anchor(window, edge, TRUE);
    }
    // Panels keep their place; the wallpaper runs underneath them.
    gtk_layer_set_exclusive_zone(window, -1);
    gtk_layer_set_keyboard_mode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
  }
  gtk_layer_set_monitor(window, monitor);
  // The compositor sizes an anchored surface; a request must not be larger.
  if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(window))) {
    gtk_widget_set_size_request(child, -1, -1);
  }
  gtk_widget_show(widget);
  return {};
}

std::vector<int> output_of_monitors(const std::vector<Monitor>& monitors,
                                    const std::vector<std::optional<Rect>>& output_places) {
  // Gives each monitor the index of the output with the same top-left corner, or -1 when there is
  // none.
  std::vector<int> found(monitors.size(), -1);
  const bool places_known = std::any_of(output_places.begin(), output_places.end(),
                                        [](const auto& place) { return place.has_value(); });
  for (std::size_t m = 0; m < monitors.size(); ++m) {
    // Output places are logical; monitors are in device pixels.
    const double scale = monitors[m].scale > 0 ? monitors[m].scale : 1.0;
    // A monitor at x 3840 with scale 2 becomes 1920, the value its output reports. Rounding
    // absorbs what a fractional scale leaves over.
    const auto x = static_cast<std::int32_t>(std::lround(monitors[m].rect.x / scale));
    const auto y = static_cast<std::int32_t>(std::lround(monitors[m].rect.y / scale));
    for (std::size_t o = 0; o < output_places.size(); ++o) {
      if (output_places[o] && output_places[o]->x == x && output_places[o]->y == y) {
        found[m] = static_cast<int>(o);
        break;
      }
    }
    // Pairing by position in the list is a fallback for when no output has a place at all. One
    // known place turns it off, and unmatched monitors then stay at -1.
    if (found[m] < 0 && !places_known && m < output_places.size()) found[m] = static_cast<int>(m);
  }
  return found;
}

std::vector<bool> monitors_filled(const std::vector<Monitor>& monitors,
                                  const std::vector<std::optional<Rect>>& output_places,
                                  const std::vector<ListedWindow>& windows) {
  const std::uint32_t fills = bit(ft::maximized) | bit(ft::fullscreen);
  std::vector<bool> filled_output(output_places.size(), false);
  for (const ListedWindow& window : windows) {
    // The fill mask is 1 | 8 = 9. States 5 (maximized, activated) fill an output; states 3
    // (maximized, minimized) do not, as the window is out of sight.
    if ((window.states & bit(ft::minimized)) || !(window.states & fills)) continue;
    for (const std::size_t output : window.outputs) {
      if (output < filled_output.size()) filled_output[output] = true;
    }
  }
  std::vector<bool> filled(monitors.size(), false);
  const std::vector<int> output_of = output_of_monitors(monitors, output_places);
  for (std::size_t m = 0; m < monitors.size(); ++m) {
    // The test for -1 must come first: cast to an unsigned index, it would point far outside the
    // vector.
    filled[m] = output_of[m] >= 0 && filled_output[static_cast<std::size_t>(output_of[m])];
  }
  return filled;
}

ToplevelProbe::~ToplevelProbe() {
  // Shutting the socket down wakes the listening thread out of its wait.
  if (thread_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      if (display_) shutdown(wl_display_get_fd(display_), SHUT_RDWR);
    }
    // The lock is released before this join because the thread takes it on its way out; holding it
    // here would block both for good.
    thread_.join();
  }
  // With the thread gone, nothing else reads the connection.
  disconnect();
}

// Proxies go before the display they belong to. Each pointer is cleared so that connect() can
// start over on the same object.
void ToplevelProbe::disconnect() {
  for (auto& entry : toplevels_) wl_proxy_destroy(entry.first);
  toplevels_.clear();
  for (auto& entry : outputs_) {
    if (entry.second.place_source) wl_proxy_destroy(entry.second.place_source);
    wl_proxy_destroy(entry.second.output);
  }
  outputs_.clear();
  if (places_) wl_proxy_destroy(places_);
  places_ = nullptr;
  if (manager_) wl_proxy_destroy(manager_);
  manager_ = nullptr;
  if (registry_) wl_registry_destroy(registry_);
  registry_ = nullptr;
  if (display_) wl_display_disconnect(display_);
  display_ = nullptr;
}

bool ToplevelProbe::connect() {
  display_ = wl_display_connect(nullptr);
  if (!display_) return false;
  registry_ = wl_display_get_registry(display_);
  wl_registry_add_listener(registry_, &probe_registry_listener, this);
  // First the globals, then the manager's list of windows, their states and
  // the outputs' places.
  if (wl_display_roundtrip(display_) < 0 || wl_display_roundtrip(display_) < 0) {
    disconnect();
    return false;
  }
  return true;
}

// Expects mutex_ to be held. True means the window list is available: with a working connection
// but no manager the answer is still false.
bool ToplevelProbe::refresh() {
  // While listening, the thread keeps the states up to date.
  if (listening_) return manager_ != nullptr;
  // A Wayland connection does not recover from an error, so it is replaced, not reused.
  if (display_ && wl_display_get_error(display_) != 0) disconnect();
  if (!display_ && !connect()) return false;
  if (wl_display_roundtrip(display_) < 0) {
    disconnect();
    return false;
  }
  return manager_ != nullptr;
}

bool ToplevelProbe::start(std::function<void()> on_change) {
  std::lock_guard lock(mutex_);
  // A thread that has ended stays joinable until the destructor, so listening can be started only
  // once, even if the connection is lost later.
  if (thread_.joinable() || (!display_ && !connect())) return false;
  on_change_ = std::move(on_change);
  listening_ = true;
  // The new thread waits at its first lock until this function returns.
  thread_ = std::thread([this] { listen(); });
  return true;
}

// One read of the connection: waits for the compositor without the lock, so
// questions are answered meanwhile from the states already known.
bool ToplevelProbe::dispatch_once() {
  {
    std::lock_guard lock(mutex_);
    // Preparing fails while events are still queued. They are dispatched first, or the poll below
    // could wait for data that has already been read.
    while (wl_display_prepare_read(display_) != 0) {
      if (wl_display_dispatch_pending(display_) < 0) return false;
    }
    // Sends out requests the handlers made, such as destroying a closed window's handle, before
    // the wait.
    wl_display_flush(display_);
  }
  pollfd ready{wl_display_get_fd(display_), POLLIN, 0};
  const int polled = poll(&ready, 1, -1);
  std::lock_guard lock(mutex_);
  if (polled <= 0 || (ready.revents & (POLLERR | POLLHUP | POLLNVAL))) {
    // A prepared read must be either carried out or cancelled; left open, it would hold up the
    // next reader of this connection.
    wl_display_cancel_read(display_);
    // An interrupted wait only means another turn of the loop. The destructor's socket shutdown
    // arrives as POLLHUP and ends it.
    return polled < 0 && errno == EINTR;
  }
  // Reading only queues the events; the dispatch runs the handlers, here with mutex_ held.
  if (wl_display_read_events(display_) < 0 || wl_display_dispatch_pending(display_) < 0)
    return false;
  return true;
}

void ToplevelProbe::listen() {
  for (;;) {
    const bool alive = dispatch_once();
    bool changed = false;
    {
      std::lock_guard lock(mutex_);
      // Taken and cleared under one lock, so several changes from one read lead to a single
      // callback and none is lost in between.
      changed = std::exchange(changed_, false);
      // A lost connection: questions connect again and ask for themselves.
      if (!alive) listening_ = false;
    }
    // Runs on the listening thread with the lock released, so the callback may itself call
    // active() or covered().
    if (changed && on_change_) on_change_();
    if (!alive) return;
  }
}

void ToplevelProbe::add_global(wl_registry* registry, std::uint32_t name, const char* interface,
                               std::uint32_t version) {
  if (std::strcmp(interface, ft::manager_interface.name) == 0 && !manager_) {
    // Binds the lower of both versions: with 5 on offer it takes 3, the last one the message
    // tables describe; with 2 on offer it takes 2.
    manager_ = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &ft::manager_interface,
                                                       std::min(version, ft::max_version)));
    wl_proxy_add_listener(manager_, listener(manager_listener), this);
  } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
    Output& output = outputs_[name];
    output.output =
        static_cast<wl_proxy*>(wl_registry_bind(registry, name, &wl_output_interface, 1));
    // Outputs and the place manager may be announced in either order, so places are asked for from
    // both branches; ask_place() does nothing while one side is missing or when it has already
    // asked.
    ask_place(output);
  } else if (std::strcmp(interface, xo::manager_interface.name) == 0 && !places_) {
    places_ = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &xo::manager_interface, 1));
    for (auto& entry : outputs_) ask_place(entry.second);
  }
}

void ToplevelProbe::ask_place(Output& output) {
  if (!places_ || output.place_source) return;
  // The nullptr holds the slot of the new object's id, which libwayland fills in; the output
  // follows as the argument.
  output.place_source = wl_proxy_marshal_flags(places_, xo::manager_get_output,
                                               &xo::output_interface, 1, 0, nullptr, output.output);
  wl_proxy_add_listener(output.place_source, listener(place_listener), this);
}

ToplevelProbe::Output* ToplevelProbe::output_of_place(wl_proxy* place_source) {
  for (auto& entry : outputs_) {
    if (entry.second.place_source == place_source) return &entry.second;
  }
  return nullptr;
}

void ToplevelProbe::remove_global(std::uint32_t name) {
  const auto it = outputs_.find(name);
  if (it == outputs_.end()) return;
  // Windows hold bare output pointers. They are dropped before the proxy is freed, since a later
  // output could get the same address and be taken for this one.
  for (auto& [handle, t] : toplevels_) t.outputs.erase(it->second.output);
  if (it->second.place_source) wl_proxy_destroy(it->second.place_source);
  wl_proxy_destroy(it->second.output);
  outputs_.erase(it);
  changed_ = true;
}

void ToplevelProbe::add_toplevel(wl_proxy* handle) {
  // libwayland has already created the proxy for this event; the listener is attached at once so
  // that the window's first events are not missed.
  toplevels_[handle] = {};
  wl_proxy_add_listener(handle, listener(handle_listener), this);
}

ToplevelProbe::Toplevel* ToplevelProbe::toplevel(wl_proxy* handle) {
  const auto it = toplevels_.find(handle);
  return it == toplevels_.end() ? nullptr : &it->second;
}

void ToplevelProbe::close_toplevel(wl_proxy* handle) {
  toplevels_.erase(handle);
  // The flag frees the proxy as the request is sent, so the handle must not be used after this
  // call.
  wl_proxy_marshal_flags(handle, ft::handle_destroy, nullptr, wl_proxy_get_version(handle),
                         WL_MARSHAL_FLAG_DESTROY);
}

void ToplevelProbe::manager_finished() {
  // The compositor withdrew the list: without it nothing counts as full screen.
  for (auto& entry : toplevels_) wl_proxy_destroy(entry.first);
  toplevels_.clear();
  if (manager_) wl_proxy_destroy(manager_);
  manager_ = nullptr;
}

bool ToplevelProbe::active() {
  std::lock_guard lock(mutex_);
  if (!refresh()) return false;
  // Both bits are needed, 4 | 8 = 12: a full-screen window that is not the active one does not
  // count.
  const std::uint32_t wanted = bit(ft::activated) | bit(ft::fullscreen);
  return std::any_of(toplevels_.begin(), toplevels_.end(),
                     [&](const auto& entry) { return (entry.second.states & wanted) == wanted; });
}

std::vector<bool> ToplevelProbe::covered(const std::vector<Monitor>& monitors) {
  std::lock_guard lock(mutex_);
  // Without a window list the answer is one false per monitor, so the result's length matches the
  // input in either case.
  if (!refresh()) return std::vector<bool>(monitors.size(), false);
  std::vector<std::optional<Rect>> places;
  std::map<wl_proxy*, std::size_t> index_of;
  for (const auto& entry : outputs_) {
    // An output's index is its position in `places`, which is how windows and places are matched
    // up in monitors_filled().
    index_of[entry.second.output] = places.size();
    places.push_back(entry.second.place);
  }
  std::vector<ListedWindow> windows;
  for (const auto& [handle, t] : toplevels_) {
    ListedWindow& window = windows.emplace_back(ListedWindow{t.states, {}});
    for (wl_proxy* output : t.outputs) {
      // A pointer that belongs to no current output is left out.
      if (const auto it = index_of.find(output); it != index_of.end())
        window.outputs.push_back(it->second);
    }
  }
  return monitors_filled(monitors, places, windows);
}

}  // namespace eg::gtk
