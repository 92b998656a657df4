// Desktop-type wallpaper windows (GDK) and the EWMH full-screen test (XCB).
#include "platform/linux/x11/desktop_windows.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <unistd.h>

#include <X11/Xatom.h>
#include <xcb/randr.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>
#include "platform/linux/x11/desktop_region.h"
#include "platform/linux/x11/gdk_x11.h"

namespace eg::gtk {
namespace {

// xcb allocates replies with malloc and leaves them to the caller, so they go back through free,
// not delete; unique_ptr does not call this for a null reply.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using XcbReply = std::unique_ptr<T, FreeDeleter>;

// Halving as double keeps the half pixel of odd sizes; monitor_of compares these distances for
// windows that touch no monitor.
double centre_distance(const Rect& a, const Rect& b) {
  const double dx = (a.x + a.width / 2.0) - (b.x + b.width / 2.0);
  const double dy = (a.y + a.height / 2.0) - (b.y + b.height / 2.0);
  return std::hypot(dx, dy);
}

// Waits for its answer, one round trip per name, which is why connect() does it once per
// connection. With only_if_exists at 0 the server creates an atom nobody has used yet. A failed
// request gives XCB_ATOM_NONE, which contains() refuses to match.
std::uint32_t intern(xcb_connection_t* conn, const char* name) {
  const auto cookie = xcb_intern_atom(conn, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
  XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(conn, cookie, nullptr));
  return reply ? reply->atom : std::uint32_t{XCB_ATOM_NONE};
}

// A 32-bit list property (atoms or windows); empty when absent or on any
// error: a window that died between the calls simply answers nothing.
std::vector<std::uint32_t> list_reply(xcb_connection_t* conn, xcb_get_property_cookie_t cookie) {
  // Taking the error makes it ours to free; free accepts the null left when there was none.
  xcb_generic_error_t* error = nullptr;
  XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(conn, cookie, &error));
  std::free(error);
  // An absent property answers with format 0. One of another type than asked comes without a
  // value, so the list below is empty too.
  if (!reply || reply->format != 32) return {};
  const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
  // The length is in bytes: 12 bytes are 3 entries. The values live inside the reply, so they are
  // copied out before it is freed.
  return {values, values + xcb_get_property_value_length(reply.get()) / 4};
}

// Asks and waits at once, for a single question; reads at most 256 items. Code with several
// questions sends them itself and passes the cookies to list_reply.
std::vector<std::uint32_t> list_property(xcb_connection_t* conn, std::uint32_t window,
                                         std::uint32_t property, std::uint32_t type) {
  return list_reply(conn, xcb_get_property(conn, 0, window, property, type, 0, 256));
}

// An atom that could not be interned is XCB_ATOM_NONE and must not match, whatever the list holds.
bool contains(const std::vector<std::uint32_t>& list, std::uint32_t value) {
  return value != XCB_ATOM_NONE && std::find(list.begin(), list.end(), value) != list.end();
}

// A window's place on the root from the two questions, asked together.
std::optional<Rect> rect_reply(xcb_connection_t* conn, xcb_get_geometry_cookie_t geometry_asked,
                               xcb_translate_coordinates_cookie_t origin_asked) {
  // Both answers are collected before either is judged, so a failed first one does not leave the
  // second waiting in the connection.
  XcbReply<xcb_get_geometry_reply_t> geometry(
      xcb_get_geometry_reply(conn, geometry_asked, nullptr));
  XcbReply<xcb_translate_coordinates_reply_t> origin(
      xcb_translate_coordinates_reply(conn, origin_asked, nullptr));
  if (!geometry || !origin) return std::nullopt;
  // The position comes from translating the window's corner (0, 0) to the root: the x and y in the
  // geometry reply are relative to the parent, which may be a window manager's frame. The size
  // excludes that frame.
  return Rect{origin->dst_x, origin->dst_y, geometry->width, geometry->height};
}

// Asked of the root itself, as monitors_reply does, this gives the whole screen at 0, 0.
std::optional<Rect> root_rect_of(xcb_connection_t* conn, std::uint32_t window, std::uint32_t root) {
  return rect_reply(conn, xcb_get_geometry(conn, window),
                    xcb_translate_coordinates(conn, window, root, 0, 0));
}

// Takes the answer to a question sent earlier, so that active() can send it along with its others.
// The list is empty only when the fallback below failed as well.
std::vector<Rect> monitors_reply(xcb_connection_t* conn, std::uint32_t root,
                                 xcb_randr_get_monitors_cookie_t asked) {
  std::vector<Rect> out;
  XcbReply<xcb_randr_get_monitors_reply_t> reply(
      xcb_randr_get_monitors_reply(conn, asked, nullptr));
  if (reply) {
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem;
         xcb_randr_monitor_info_next(&it)) {
      out.push_back({it.data->x, it.data->y, it.data->width, it.data->height});
    }
  }
  if (out.empty()) {
    // No RandR monitors: the whole screen is one monitor.
    if (auto screen = root_rect_of(conn, root, root)) out.push_back(*screen);
  }
  return out;
}

}  // namespace

// Overlap decides first: a window 1000 wide at x 1500 across two 1920-wide monitors has 420
// columns on the first and 580 on the second, so the second wins. On a tie the earlier monitor in
// the list is taken.
std::optional<Rect> monitor_of(const Rect& window, const std::vector<Rect>& monitors) {
  if (monitors.empty()) return std::nullopt;
  const auto most = std::max_element(monitors.begin(), monitors.end(), [&](auto& a, auto& b) {
    return overlap_area(window, a) < overlap_area(window, b);
  });
  // A window wholly off the monitors overlaps each by 0, which would make the first one win by
  // accident; the nearest centre decides instead.
  if (overlap_area(window, *most) > 0) return *most;
  return *std::min_element(monitors.begin(), monitors.end(), [&](auto& a, auto& b) {
    return centre_distance(window, a) < centre_distance(window, b);
  });
}

// Compares edges, so a window larger than its monitor passes too. On a 1920x1080 monitor at 0, 0 a
// window at y 27 below a panel fails, because its top edge lies under the monitor's. The sums are
// taken in 64 bits so that far-off positions do not overflow.
bool covers_its_monitor(const Rect& window, const std::vector<Rect>& monitors) {
  const auto monitor = monitor_of(window, monitors);
  if (!monitor || window.width == 0 || window.height == 0) return false;
  return window.x <= monitor->x && window.y <= monitor->y &&
         std::int64_t(window.x) + window.width >= std::int64_t(monitor->x) + monitor->width &&
         std::int64_t(window.y) + window.height >= std::int64_t(monitor->y) + monitor->height;
}

namespace {

// Everything the window manager must know before the first map: after it,
// a changed type or state is not reliably followed, and a withdraw loses it.
void set_wall_hints(GtkWindow* window, WallLayer layer) {
  // The above_desktop layer needs the normal type: together with keep_below it puts the window
  // over desktop-type windows but under ordinary ones. A desktop type would place it in the same
  // layer as the icon window.
  gtk_window_set_type_hint(window, layer == WallLayer::desktop ? GDK_WINDOW_TYPE_HINT_DESKTOP
                                                               : GDK_WINDOW_TYPE_HINT_NORMAL);
  gtk_window_set_decorated(window, FALSE);
  gtk_window_set_skip_taskbar_hint(window, TRUE);
  gtk_window_set_skip_pager_hint(window, TRUE);
  gtk_window_set_keep_below(window, TRUE);
  gtk_window_stick(window);
  gtk_window_set_urgency_hint(window, FALSE);
  // The wallpaper takes the focus neither when it appears nor when it is clicked, so the user's
  // active window stays active.
  gtk_window_set_focus_on_map(window, FALSE);
  gtk_window_set_accept_focus(window, FALSE);
  gtk_window_set_position(window, GTK_WIN_POS_NONE);
}

// Runs on the window's X events before GDK handles them, and lets each one through so that GDK
// keeps its own record of the state. The removal asked for here changes the property again; that
// second notice no longer holds the attention entry, so the exchange ends there.
GdkFilterReturn drop_attention(GdkXEvent* xevent, GdkEvent*, gpointer) {
  const auto* event = static_cast<const XEvent*>(xevent);
  // A deleted property has no entries left to take back, so only new values are looked at.
  if (event->type != PropertyNotify || event->xproperty.state != PropertyNewValue)
    return GDK_FILTER_CONTINUE;
  Display* dpy = event->xproperty.display;
  const Atom state = XInternAtom(dpy, "_NET_WM_STATE", 0);
  if (event->xproperty.atom != state) return GDK_FILTER_CONTINUE;
  const Atom attention = XInternAtom(dpy, "_NET_WM_STATE_DEMANDS_ATTENTION", 0);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool asked = false;
  // Zero is Xlib's success value, written as a number because gdk_x11.h removes the macro of that
  // name.
  if (XGetWindowProperty(dpy, event->xproperty.window, state, 0, 64, 0, XA_ATOM, &type, &format,
                         &count, &after, &data) == 0 &&
      data && format == 32) {
    // Xlib stores 32-bit items as longs, 8 bytes each on a 64-bit system, so reading them as
    // uint32_t would split entries.
    const auto* atoms = reinterpret_cast<const unsigned long*>(data);
    asked = std::find(atoms, atoms + count, attention) != atoms + count;
  }
  // Xlib may have allocated data even when the format did not match, so this is freed outside the
  // test above.
  if (data) XFree(data);
  if (!asked) return GDK_FILTER_CONTINUE;
  // The state is the window manager's: a client asks it to remove an entry.
  XEvent remove{};
  remove.xclient.type = ClientMessage;
  remove.xclient.window = event->xproperty.window;
  remove.xclient.message_type = state;
  remove.xclient.format = 32;
  remove.xclient.data.l[0] = 0;  // remove
  // The slot l[2], for a second state to change, stays 0 from the initialisation, so just this
  // entry is removed.
  remove.xclient.data.l[1] = static_cast<long>(attention);
  remove.xclient.data.l[3] = 1;  // from an application
  // Sent to the root with the substructure masks, because that is where a window manager listens
  // for such requests; sent to the window itself it would not get there.
  XSendEvent(dpy, DefaultRootWindow(dpy), 0, SubstructureRedirectMask | SubstructureNotifyMask,
             &remove);
  return GDK_FILTER_CONTINUE;
}

}  // namespace

void refuse_attention(GtkWindow* window) {
  // The filter needs the X window, which exists only once the widget is realized. Realizing does
  // not show it, so the filter is in place before a first map.
  gtk_widget_realize(GTK_WIDGET(window));
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  if (!gdk_window || !GDK_IS_X11_WINDOW(gdk_window)) return;
  // Setting events replaces the old mask, so the present one is read and kept; without the added
  // bit no property notices would arrive.
  gdk_window_set_events(gdk_window,
                        GdkEventMask(gdk_window_get_events(gdk_window) | GDK_PROPERTY_CHANGE_MASK));
  // attach_desktop_window comes here on each placement; removing first leaves the filter installed
  // once however often that happens.
  gdk_window_remove_filter(gdk_window, drop_attention, nullptr);
  gdk_window_add_filter(gdk_window, drop_attention, nullptr);
}

// Used for the first show as well as for later moves. A hidden window gets its hints, the
// attention filter, its size and place, and is then shown; a visible one skips the hints and the
// show. An empty Status means success, and the errors are returned before the window is touched.
Status attach_desktop_window(GtkWindow* window, const Rect& monitor, WallLayer layer) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  if (!GDK_IS_X11_DISPLAY(display)) {
    return std::unexpected(std::string("desktop layer: not an X11 display"));
  }
  if (monitor.width == 0 || monitor.height == 0)
    return std::unexpected(std::string("desktop layer: empty monitor"));

  // GTK 3 places windows in logical pixels; on X11 one scale holds for the screen.
  GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window));
  const int scale = std::max(1, gdk_window_get_scale_factor(gdk_screen_get_root_window(screen)));
  // Positions round down and sizes up, so an odd size does not leave a strip open. At scale 2 a
  // monitor at x 1920, 1367 wide, gives x 960 and width 684, which is 1368 physical pixels: one
  // too many instead of one too few. Floor also holds left of the origin, where an integer
  // division would round towards zero.
  const int lx = static_cast<int>(std::floor(double(monitor.x) / scale));
  const int ly = static_cast<int>(std::floor(double(monitor.y) / scale));
  const int lw = static_cast<int>(std::ceil(double(monitor.width) / scale));
  const int lh = static_cast<int>(std::ceil(double(monitor.height) / scale));

  const bool shown = gtk_widget_get_visible(GTK_WIDGET(window));
  if (!shown) set_wall_hints(window, layer);
  refuse_attention(window);
  // GTK does not make a window smaller than its child asks for. The request is therefore changed
  // before the resize, or a move to a smaller monitor would keep the old size.
  if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(window))) {
    gtk_widget_set_size_request(child, lw, lh);
  }
  gtk_window_resize(window, lw, lh);
  gtk_window_move(window, lx, ly);
  if (shown) return {};
  gtk_widget_show(GTK_WIDGET(window));
  // Simple window managers keep a mapped desktop window where it lands; send it down.
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  // Only the desktop layer goes to the bottom; lowering the above_desktop kind would put it under
  // the icon window it must cover.
  if (gdk_window && layer == WallLayer::desktop) {
    gdk_window_lower(gdk_window);
  }
  return {};
}

// Takes no lock, so no other thread may still be inside active() or covered().
FullScreenProbe::~FullScreenProbe() { disconnect(); }

void FullScreenProbe::disconnect() {
  if (conn_) xcb_disconnect(conn_);
  conn_ = nullptr;
}

// Callers hold mutex_. A working connection is reused; one that broke is closed and opened anew,
// and the root and atoms are read again with it, so the next question after an X failure can
// succeed.
bool FullScreenProbe::connect() {
  if (conn_ && !xcb_connection_has_error(conn_)) return true;
  disconnect();
  int screen_number = 0;
  // xcb_connect returns an object even on failure, so the error is asked for separately and that
  // object must be disconnected too.
  conn_ = xcb_connect(nullptr, &screen_number);
  if (xcb_connection_has_error(conn_)) {
    disconnect();
    return false;
  }
  auto it = xcb_setup_roots_iterator(xcb_get_setup(conn_));
  // The display name may select a screen other than the first; the iterator steps to it, and
  // running out means that there is no such screen.
  for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) {
    disconnect();
    return false;
  }
  root_ = it.data->root;
  // Filled by position: this order must match the members of Atoms. They share one type, so a
  // swapped pair would still compile and test the wrong property.
  atoms_ = {intern(conn_, "_NET_ACTIVE_WINDOW"),
            intern(conn_, "_NET_WM_STATE"),
            intern(conn_, "_NET_WM_STATE_FULLSCREEN"),
            intern(conn_, "_NET_WM_WINDOW_TYPE"),
            intern(conn_, "_NET_WM_WINDOW_TYPE_DESKTOP"),
            intern(conn_, "_NET_WM_WINDOW_TYPE_DOCK"),
            intern(conn_, "_NET_CLIENT_LIST_STACKING"),
            intern(conn_, "_NET_WM_STATE_HIDDEN"),
            intern(conn_, "_NET_WM_PID"),
            intern(conn_, "_NET_WM_WINDOW_OPACITY"),
            intern(conn_, "_NET_FRAME_EXTENTS")};
  return true;
}

// The lock covers the whole exchange, because threads share one connection and connect() may
// replace it. Type is judged before state and size: a desktop window covers its monitor by nature
// and would otherwise count as full screen.
bool FullScreenProbe::active() {
  std::lock_guard lock(mutex_);
  if (!connect()) return false;
  // This answer has to come first, as the remaining questions are about the window it names.
  const auto active = list_property(conn_, root_, atoms_.active, XCB_ATOM_WINDOW);
  if (active.empty() || active.front() == XCB_WINDOW_NONE) return false;
  const std::uint32_t window = active.front();
  // Every other question at once: one round trip where the answers used to
  // take five, each waiting behind whatever the X server is busy with.
  const auto types_asked = xcb_get_property(conn_, 0, window, atoms_.type, XCB_ATOM_ATOM, 0, 64);
  const auto state_asked = xcb_get_property(conn_, 0, window, atoms_.state, XCB_ATOM_ATOM, 0, 64);
  const auto geometry_asked = xcb_get_geometry(conn_, window);
  const auto origin_asked = xcb_translate_coordinates(conn_, window, root_, 0, 0);
  const auto monitors_asked = xcb_randr_get_monitors(conn_, root_, 1);
  // The answers are all read before the first decision, so an early return leaves no reply queued
  // in a connection that is used again.
  const auto types = list_reply(conn_, types_asked);
  const auto state = list_reply(conn_, state_asked);
  const auto rect = rect_reply(conn_, geometry_asked, origin_asked);
  const auto monitors = monitors_reply(conn_, root_, monitors_asked);
  // The desktop and the panels are never a full-screen application.
  if (contains(types, atoms_.desktop) || contains(types, atoms_.dock)) return false;
  if (contains(state, atoms_.fullscreen)) return true;
  // Catches borderless windows that fill a monitor without setting the full-screen state. A window
  // that vanished has no rectangle and counts as not full screen.
  return rect && covers_its_monitor(*rect, monitors);
}

namespace {

// The questions asked of one listed window, all sent before any answer is
// read: one round trip for the whole stack instead of several per window.
struct WindowQuestions {
  xcb_get_window_attributes_cookie_t attributes;
  // hiding_windows() fills these by position, and the four share one cookie type, so a change of
  // order here must be made there too.
  xcb_get_property_cookie_t type, pid, state, frame;
  xcb_get_geometry_cookie_t geometry;
  xcb_translate_coordinates_cookie_t origin;
};

// The window's rectangle grown by its frame (left, right, top, bottom).
Rect with_frame(Rect rect, const std::vector<std::uint32_t>& frame) {
  // Four values make a frame; with another count the window is taken to have none.
  if (frame.size() != 4) return rect;
  // A window of 800x600 at (100, 130) with the frame 2, 2, 30, 2 becomes 804x632 at (98, 100).
  rect.x -= static_cast<std::int32_t>(frame[0]);
  rect.y -= static_cast<std::int32_t>(frame[2]);
  rect.width += frame[0] + frame[1];
  rect.height += frame[2] + frame[3];
  return rect;
}

}  // namespace

// Windows that hide the desktop, bottom to top, frames included: viewable,
// not the desktop itself, not minimised, not the program's own (its settings
// window must not pause its page), and not see-through.
std::vector<Rect> FullScreenProbe::hiding_windows() {
  // Needs the lock and a live connection, which covered() provides. Without a stacking list from
  // the window manager the result is empty, so the monitors count as uncovered.
  const auto stack = list_property(conn_, root_, atoms_.stacking, XCB_ATOM_WINDOW);
  std::vector<WindowQuestions> asked;
  asked.reserve(stack.size());
  for (const std::uint32_t window : stack) {
    const auto property = [&](std::uint32_t atom, std::uint32_t type) {
      return xcb_get_property(conn_, 0, window, atom, type, 0, 64);
    };
    asked.push_back({xcb_get_window_attributes(conn_, window), property(atoms_.type, XCB_ATOM_ATOM),
                     property(atoms_.pid, XCB_ATOM_CARDINAL), property(atoms_.state, XCB_ATOM_ATOM),
                     property(atoms_.frame, XCB_ATOM_CARDINAL), xcb_get_geometry(conn_, window),
                     xcb_translate_coordinates(conn_, window, root_, 0, 0)});
  }
  std::vector<std::pair<std::uint32_t, Rect>> candidates;
  const auto own_pid = static_cast<std::uint32_t>(getpid());
  for (std::size_t n = 0; n < stack.size(); ++n) {
    const WindowQuestions& q = asked[n];
    XcbReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(conn_, q.attributes, nullptr));
    // The answers for a window are read before the tests that may skip it, so none stays behind in
    // the connection.
    const auto types = list_reply(conn_, q.type);
    const auto pid = list_reply(conn_, q.pid);
    const auto state = list_reply(conn_, q.state);
    const auto frame = list_reply(conn_, q.frame);
    const auto rect = rect_reply(conn_, q.geometry, q.origin);
    // A window that closed after the list was read has no attributes or no rectangle and drops out
    // here.
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE || !rect) continue;
    if (contains(types, atoms_.desktop) || contains(state, atoms_.hidden)) continue;
    // A window that states no process id is taken to belong to another program.
    if (!pid.empty() && pid.front() == own_pid) continue;
    candidates.push_back({stack[n], with_frame(*rect, frame)});
  }
  return without_see_through(candidates);
}

// Overlays of games, GPU tools, recorders and chat programs stay up over the
// desktop without hiding it: translucent (an opacity below opaque) or taking
// no input at all (an empty input shape). Asked of all candidates at once.
std::vector<Rect> FullScreenProbe::without_see_through(
    const std::vector<std::pair<std::uint32_t, Rect>>& candidates) {
  // The extension must be known to exist before it is used: xcb shuts the connection down when a
  // request for a missing one is sent.
  const xcb_query_extension_reply_t* shape = xcb_get_extension_data(conn_, &xcb_shape_id);
  const bool shapes = shape && shape->present;
  std::vector<std::pair<xcb_get_property_cookie_t, xcb_shape_get_rectangles_cookie_t>> asked;
  asked.reserve(candidates.size());
  for (const auto& [window, rect] : candidates) {
    asked.emplace_back(xcb_get_property(conn_, 0, window, atoms_.opacity, XCB_ATOM_CARDINAL, 0, 1),
                       shapes ? xcb_shape_get_rectangles(conn_, window, XCB_SHAPE_SK_INPUT)
                              : xcb_shape_get_rectangles_cookie_t{});
  }
  std::vector<Rect> hiding;
  for (std::size_t n = 0; n < candidates.size(); ++n) {
    const auto opacity = list_reply(conn_, asked[n].first);
    XcbReply<xcb_shape_get_rectangles_reply_t> input(
        shapes ? xcb_shape_get_rectangles_reply(conn_, asked[n].second, nullptr) : nullptr);
    // The property runs from 0 to 0xFFFFFFFF, which is opaque: 0x7FFFFFFF lets the desktop
    // through, and a window without the property counts as opaque.
    const bool translucent = !opacity.empty() && opacity.front() != 0xFFFFFFFFu;
    // A window that never set an input shape answers with one rectangle, its whole area, so zero
    // rectangles means that clicks pass through. A failed answer counts as taking input.
    const bool no_input = input && input->rectangles_len == 0;
    if (!translucent && !no_input) hiding.push_back(candidates[n].second);
  }
  return hiding;
}

// An empty result means that nothing could be found out, which differs from a list of false. The
// lock is held through both helpers, since they use the connection without locking.
std::vector<bool> FullScreenProbe::covered(const std::vector<Rect>& monitors) {
  std::lock_guard lock(mutex_);
  if (monitors.empty() || !connect()) return {};
  return covered_monitors_of(monitors, hiding_windows());
}

}  // namespace eg::gtk
