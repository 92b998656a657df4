// X11 window events for the watcher, over a connection of their own.
#include "platform/linux/x11/window_events.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <sys/socket.h>
#include <xcb/xcb.h>

namespace eg::gtk {
namespace {

// Turns X11 events into calls of one callback, using a private xcb connection and a thread that
// blocks on it. start() resolves the atoms, asks the root window for property changes and makes
// the first pass over the window list before the thread exists. After that only listen() calls
// follow_listed_windows(), so the followed set needs no lock.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

// The zero asks the server to create a missing atom, so a property can be recognised even if
// nobody has set it yet. A failed request gives XCB_ATOM_NONE.
std::uint32_t intern(xcb_connection_t* conn, const char* name) {
  const auto cookie = xcb_intern_atom(conn, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
  std::unique_ptr<xcb_intern_atom_reply_t, FreeDeleter> reply(
      xcb_intern_atom_reply(conn, cookie, nullptr));
  return reply ? reply->atom : std::uint32_t{XCB_ATOM_NONE};
}

}  // namespace

X11WindowEvents::~X11WindowEvents() {
  // Shutting the socket down wakes the listening thread out of its wait.
  if (thread_.joinable()) {
    shutdown(xcb_get_file_descriptor(conn_), SHUT_RDWR);
    // The thread reads from the connection, so it must have finished before the disconnect below
    // frees it.
    thread_.join();
  }
  if (conn_) xcb_disconnect(conn_);
}

bool X11WindowEvents::start(std::function<void()> on_change) {
  int screen_number = 0;
  conn_ = xcb_connect(nullptr, &screen_number);
  // xcb_connect returns an object even on failure, and that object must still be released; the
  // null afterwards keeps the destructor from releasing it twice.
  if (xcb_connection_has_error(conn_)) {
    xcb_disconnect(conn_);
    conn_ = nullptr;
    return false;
  }
  auto it = xcb_setup_roots_iterator(xcb_get_setup(conn_));
  for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) {
    xcb_disconnect(conn_);
    conn_ = nullptr;
    return false;
  }
  root_ = it.data->root;
  stacking_ = intern(conn_, "_NET_CLIENT_LIST_STACKING");
  active_ = intern(conn_, "_NET_ACTIVE_WINDOW");
  state_ = intern(conn_, "_NET_WM_STATE");
  frame_ = intern(conn_, "_NET_FRAME_EXTENTS");
  opacity_ = intern(conn_, "_NET_WM_WINDOW_OPACITY");
  on_change_ = std::move(on_change);
  const std::uint32_t root_mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(conn_, root_, XCB_CW_EVENT_MASK, &root_mask);
  follow_listed_windows();
  // Started last, because the thread reads the root, the atoms and the callback without any
  // locking.
  thread_ = std::thread([this] { listen(); });
  return true;
}

// Windows come and go; each listed one is asked for its moves, sizes,
// mapping and state once.
void X11WindowEvents::follow_listed_windows() {
  const auto cookie = xcb_get_property(conn_, 0, root_, stacking_, XCB_ATOM_WINDOW, 0, 4096);
  std::unique_ptr<xcb_get_property_reply_t, FreeDeleter> reply(
      xcb_get_property_reply(conn_, cookie, nullptr));
  std::set<std::uint32_t> listed;
  if (reply && reply->format == 32) {
    const auto* windows = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    // The value length is in bytes and each window id takes four: 12 bytes give 3 windows.
    listed.insert(windows, windows + xcb_get_property_value_length(reply.get()) / 4);
  }
  const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
  for (const std::uint32_t window : listed) {
    // A window that died meanwhile only earns an error event, which is ignored.
    if (!followed_.contains(window))
      xcb_change_window_attributes(conn_, window, XCB_CW_EVENT_MASK, &mask);
  }
  // Replacing the set drops windows no longer listed, so an id that comes back later is asked for
  // its events again.
  followed_ = std::move(listed);
  xcb_flush(conn_);
}

void X11WindowEvents::listen() {
  // A null event means the connection is broken or shut down, which is how the loop ends.
  while (xcb_generic_event_t* event = xcb_wait_for_event(conn_)) {
    std::unique_ptr<xcb_generic_event_t, FreeDeleter> owned(event);
    bool relevant = false;
    // The top bit only marks events sent by another client, such as a window manager's synthetic
    // configure notices; masking it lets them match too. Errors have type 0 and fall through to
    // the default.
    switch (event->response_type & 0x7f) {
      case XCB_PROPERTY_NOTIFY: {
        const auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
        if (notify->window == root_) {
          if (notify->atom == stacking_) follow_listed_windows();
          relevant = notify->atom == stacking_ || notify->atom == active_;
        } else {
          relevant = notify->atom == state_ || notify->atom == frame_ || notify->atom == opacity_;
        }
        break;
      }
      case XCB_CONFIGURE_NOTIFY:
      case XCB_MAP_NOTIFY:
      case XCB_UNMAP_NOTIFY:
      case XCB_DESTROY_NOTIFY: relevant = true; break;
      default: break;
    }
    if (relevant && on_change_) on_change_();
  }
}

}  // namespace eg::gtk
