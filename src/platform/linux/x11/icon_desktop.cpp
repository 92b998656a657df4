// Finding the desktop program's window, following it through X events, and
// keeping the wallpaper behind its icons.
#include "platform/linux/x11/icon_desktop.h"

#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "lib/app_state.h"
#include "lib/language.h"
#include "platform/linux/x11/desktop_mask.h"
#include "platform/linux/x11/desktop_windows.h"
#include "platform/linux/x11/gdk_x11.h"

namespace eg::gtk {
namespace {

// Damage comes in bursts (a hover fades, a rubber band grows): one rebuild
// at most this often.
constexpr unsigned rebuild_delay_ms = 100;

Display* xdisplay(GdkDisplay* display) { return gdk_x11_display_get_xdisplay(display); }

// The X id exists only after the window is realized; callers take 0 as nothing to shape or stack
// yet.
unsigned long xid_of(GtkWindow* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk_window ? gdk_x11_window_get_xid(gdk_window) : 0;
}

// A 32-bit list property; empty when absent or the window is gone.
std::vector<unsigned long> list_property(Display* dpy, unsigned long window, Atom property,
                                         Atom type) {
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> out;
  // Zero is Xlib's success value. A property of another type than asked gives no items, and at
  // most 1024 are read.
  if (XGetWindowProperty(dpy, window, property, 0, 1024, 0, type, &actual, &format, &count, &after,
                         &data) == 0 &&
      data && format == 32) {
    // Xlib hands 32-bit items as longs.
    const auto* items = reinterpret_cast<const unsigned long*>(data);
    out.assign(items, items + count);
  }
  if (data) XFree(data);
  return out;
}

// Falls back from the class to the instance name, then to an empty string. Both strings belong to
// the caller and are freed after the copy.
std::string class_name(Display* dpy, unsigned long window) {
  XClassHint hint{};
  if (!XGetClassHint(dpy, window, &hint)) return "";
  std::string name = hint.res_class ? hint.res_class : (hint.res_name ? hint.res_name : "");
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return name;
}

struct Found {
  unsigned long window = 0;
  int depth = 0;
};

// Stepped aside shares the layer of shaped, so going back and forth between the two keeps the same
// window; only a change of layer needs a new one.
WallLayer layer_for(IconMethod method) {
  return method == IconMethod::shaped || method == IconMethod::stepped_aside
             ? WallLayer::above_desktop
             : WallLayer::desktop;
}

std::string ui_code(const Shell& shell) {
  const auto state = shell.state<AppState>();
  return ui_language(shell, state ? state->settings.get() : Settings{});
}

}  // namespace

// The timer, the filter and the signal handlers hold a bare pointer to this object, so each is
// taken off before it goes. The windows in walls_ still exist, because forget() removes a
// destroyed one.
IconDesktop::~IconDesktop() {
  if (rebuild_timer_) g_source_remove(rebuild_timer_);
  if (display_) gdk_window_remove_filter(nullptr, on_event, this);
  for (const Wall& wall : walls_) g_signal_handlers_disconnect_by_data(wall.window, this);
}

// Runs until it succeeds once. display_ is set only after the four extensions are found, so a
// failed start leaves nothing to undo and attach() uses a plain desktop window instead.
bool IconDesktop::start(GdkDisplay* display) {
  if (display_) return true;
  if (!GDK_IS_X11_DISPLAY(display)) return false;
  Display* dpy = xdisplay(display);
  int base = 0, error = 0, major = 0, minor = 0;
  if (!XDamageQueryExtension(dpy, &damage_event_, &error) ||
      !XFixesQueryExtension(dpy, &fixes_event_, &error) ||
      !XShapeQueryExtension(dpy, &base, &error) || !XCompositeQueryExtension(dpy, &base, &error)) {
    return false;
  }
  // These extensions expect a client to announce its version before it makes other requests; the
  // numbers that come back are not used.
  XCompositeQueryVersion(dpy, &major, &minor);
  XFixesQueryVersion(dpy, &major, &minor);
  XDamageQueryVersion(dpy, &major, &minor);
  display_ = display;
  // A compositor owns a selection named after its screen: _NET_WM_CM_S0 for screen 0.
  const std::string cm = "_NET_WM_CM_S" + std::to_string(DefaultScreen(dpy));
  atoms_ = {XInternAtom(dpy, "_NET_CLIENT_LIST", 0),
            XInternAtom(dpy, "_NET_WM_WINDOW_TYPE", 0),
            XInternAtom(dpy, "_NET_WM_WINDOW_TYPE_DESKTOP", 0),
            XInternAtom(dpy, "_NET_WM_PID", 0),
            XInternAtom(dpy, cm.c_str(), 0),
            XInternAtom(dpy, "_NET_RESTACK_WINDOW", 0)};
  const Window root = DefaultRootWindow(dpy);
  XWindowAttributes attributes{};
  // XSelectInput replaces this client's mask on the root, so the present one is read first;
  // without it GDK would stop receiving its own root events.
  XGetWindowAttributes(dpy, root, &attributes);
  // Added to what GDK already listens for on the root.
  XSelectInput(dpy, root, attributes.your_event_mask | PropertyChangeMask);
  // Besides a new owner, the window's destruction and the client's exit are watched, so a
  // compositor that crashed is noticed as well.
  XFixesSelectSelectionInput(dpy, root, atoms_.cm_selection,
                             XFixesSetSelectionOwnerNotifyMask |
                                 XFixesSelectionWindowDestroyNotifyMask |
                                 XFixesSelectionClientCloseNotifyMask);
  // A filter on no particular window also sees events for windows GDK did not create, such as the
  // desktop program's.
  gdk_window_add_filter(nullptr, on_event, this);
  kwin_.start([this] { rescan(); });
  check_nemo();
  return true;
}

// Falls back to a plain desktop window when the start fails. Otherwise the wall is recorded,
// shaped if it goes above the icons, shown, and, if it goes below them, restacked after that.
Status IconDesktop::attach(GtkWindow* window, const Rect& monitor) {
  if (!start(gtk_widget_get_display(GTK_WIDGET(window)))) {
    return attach_desktop_window(window, monitor);
  }
  // The layer below depends on method_, so the scan comes first. With no walls yet it cannot call
  // for a new window.
  if (walls_.empty()) rescan();
  const WallLayer layer = layer_for(method_);
  // Recorded before apply(), which works through walls_. The layer stays with the wall for its
  // lifetime and is what current() compares.
  walls_.push_back({window, monitor, layer, {}});
  // Removes the wall when GTK destroys its window, so walls_ holds no dangling pointer.
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer self) {
                     static_cast<IconDesktop*>(self)->forget(GTK_WINDOW(widget));
                   }),
                   this);
  // Shaped before it is first shown, so the icons are never covered.
  gtk_widget_realize(GTK_WIDGET(window));
  // This can change method_: rebuild_shapes() steps aside on finding a picture, so the method is
  // read again below. It may also show the window already, and then the attach below merely places
  // it.
  if (layer == WallLayer::above_desktop) apply();
  // Stepped aside, it stays unmapped until a plain colour comes back.
  if (method_ == IconMethod::stepped_aside) return {};
  const Status placed = attach_desktop_window(window, monitor, layer);
  // Restacking is a request to the window manager about a window it manages, so it has to follow
  // the first map.
  if (method_ == IconMethod::below_icons) apply();
  return placed;
}

// False for a wall made for the other layer, which waits to be replaced; shaping and restacking
// pass it over.
bool IconDesktop::current(const Wall& wall) const { return wall.layer == layer_for(method_); }

// A window not listed counts as in place, which covers those attached without icon handling.
bool IconDesktop::in_place(GtkWindow* window) const {
  const auto wall =
      std::find_if(walls_.begin(), walls_.end(), [&](const Wall& w) { return w.window == window; });
  return wall == walls_.end() || current(*wall);
}

void IconDesktop::forget(GtkWindow* window) {
  std::erase_if(walls_, [&](const Wall& wall) { return wall.window == window; });
}

// Works the whole situation out anew from the client list, whatever event called it, and stops
// early if neither the windows nor the layer changed. Otherwise it follows the new windows, picks
// the method and applies it.
void IconDesktop::rescan() {
  Display* dpy = xdisplay(display_);
  const Window root = DefaultRootWindow(dpy);
  // A listed window can vanish between two calls; untrapped, its X error would end the program.
  gdk_x11_display_error_trap_push(display_);
  std::vector<unsigned long> found, waiting;
  bool all_alpha = true;
  for (const unsigned long window : list_property(dpy, root, atoms_.client_list, XA_WINDOW)) {
    const auto types = list_property(dpy, window, atoms_.type, XA_ATOM);
    if (std::find(types.begin(), types.end(), atoms_.type_desktop) == types.end()) continue;
    const auto pid = list_property(dpy, window, atoms_.pid, XA_CARDINAL);
    // The wallpaper itself may be a desktop-type window; without this test it would be taken for
    // the icon program.
    if (!pid.empty() && pid.front() == static_cast<unsigned long>(getpid())) continue;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(dpy, window, &attributes)) continue;
    if (attributes.map_state != IsViewable) {
      // Listed by the window manager before it is mapped: look again once it is.
      XSelectInput(dpy, window, StructureNotifyMask);
      waiting.push_back(window);
      continue;
    }
    found.push_back(window);
    // One window without an alpha channel is enough to need shaping, since the method holds for
    // the lot.
    all_alpha = all_alpha && attributes.depth == 32;
  }
  // Both must agree that a compositor is drawing. If kwin_ has no answer, the selection's owner
  // decides alone.
  const bool compositor =
      XGetSelectionOwner(dpy, atoms_.cm_selection) != 0 && kwin_.active().value_or(true);
  gdk_x11_display_error_trap_pop_ignored(display_);
  unmapped_ = std::move(waiting);

  IconMethod method = IconMethod::none;
  if (!found.empty()) {
    // Only windows with an alpha channel, drawn by a compositor, let what is below show.
    method = all_alpha && compositor ? IconMethod::below_icons : IconMethod::shaped;
  }
  // Layers are compared, not methods, so a scan that finds the same windows leaves a wallpaper
  // that stepped aside as it is.
  const bool was_shaped = layer_for(method_) == WallLayer::above_desktop;
  const bool shaped = layer_for(method) == WallLayer::above_desktop;
  std::vector<unsigned long> before;
  for (const Followed& desktop : desktops_) before.push_back(desktop.window);
  if (found == before && shaped == was_shaped) return;

  // Comes before class_name and apply(): rebuild_shapes() reads desktops_, which must hold the new
  // windows by then.
  follow(found, shaped);
  desktop_name_ = found.empty() ? "" : class_name(dpy, found.front());
  check_nemo();
  const IconMethod old_method = method_;
  method_ = method;
  if (!found.empty()) {
    std::fprintf(stderr, "desktop program %s: %s\n", desktop_name_.c_str(),
                 shaped ? "wallpaper shaped around its icons" : "wallpaper below its icon window");
  }
  // Another kind of window is needed: made anew, every hint set before its
  // first map, instead of re-hinting a mapped one.
  if (layer_for(old_method) != layer_for(method) && !walls_.empty() && on_layer_change_) {
    on_layer_change_();
  }
  apply();
}

// With the shaped method the desktop windows are read while the wallpaper
// covers them: redirected, their pixels stay readable, and damage says when to look.
void IconDesktop::follow(const std::vector<unsigned long>& windows, bool shaped) {
  Display* dpy = xdisplay(display_);
  gdk_x11_display_error_trap_push(display_);
  for (const Followed& desktop : desktops_) {
    // No damage handle means that the window was never redirected, so there is nothing to undo.
    // The window may already be gone, which the error trap covers.
    if (!desktop.damage) continue;
    XDamageDestroy(dpy, desktop.damage);
    // Undone with the same mode it was redirected with; the two must stay a pair.
    XCompositeUnredirectWindow(dpy, desktop.window, CompositeRedirectAutomatic);
  }
  desktops_.clear();
  for (const unsigned long window : windows) {
    Followed desktop{window, 0};
    if (shaped) {
      XCompositeRedirectWindow(dpy, window, CompositeRedirectAutomatic);
      // Reports once when the damage stops being empty and then stays silent until on_event()
      // subtracts it, so a busy desktop does not flood the queue.
      desktop.damage = XDamageCreate(dpy, window, XDamageReportNonEmpty);
    }
    // Brings the moves, unmaps and destruction that on_event() reacts to.
    XSelectInput(dpy, window, StructureNotifyMask);
    desktops_.push_back(desktop);
  }
  gdk_x11_display_error_trap_pop_ignored(display_);
}

// Lets on_event() ignore damage and structure events of windows other than the desktop program's.
bool IconDesktop::follows(unsigned long window) const {
  return std::any_of(desktops_.begin(), desktops_.end(),
                     [&](const Followed& desktop) { return desktop.window == window; });
}

// Puts method_ into effect on the walls and can be repeated. Shaped and stepped aside take the
// same path: the rebuild looks at the background again and decides between them.
void IconDesktop::apply() {
  Display* dpy = xdisplay(display_);
  if (method_ == IconMethod::shaped || method_ == IconMethod::stepped_aside) {
    gdk_x11_display_error_trap_push(display_);
    // No input anywhere: every click goes to the icons and the desktop below.
    for (const Wall& wall : walls_) {
      if (!current(wall)) continue;
      if (const auto xid = xid_of(wall.window)) {
        // Setting a list of zero rectangles makes the input region empty; clearing the shape
        // instead would give the whole window its input back.
        XShapeCombineRectangles(dpy, xid, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
      }
    }
    gdk_x11_display_error_trap_pop_ignored(display_);
    rebuild_shapes();
    return;
  }
  // Leaves no holes behind from an earlier shaped method, and the window takes input again.
  for (Wall& wall : walls_) clear_shape(wall);
  // With no desktop window there is nothing to stack below, and the clearing above is enough.
  if (method_ != IconMethod::below_icons || desktops_.empty()) return;
  const Window root = DefaultRootWindow(dpy);
  for (const Wall& wall : walls_) {
    const auto xid = xid_of(wall.window);
    if (!xid || !current(wall)) continue;
    // Asked of the window manager, which owns the stacking of managed windows.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = xid;
    event.xclient.message_type = atoms_.restack;
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // from a pager-like tool: honoured as asked
    // The sibling to go under; together with Below in the next field, the wallpaper lands directly
    // beneath the first desktop window.
    event.xclient.data.l[1] = static_cast<long>(desktops_.front().window);
    event.xclient.data.l[2] = Below;
    XSendEvent(dpy, root, 0, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  }
  // Xlib buffers the messages; the flush sends them now instead of at some later request.
  XFlush(dpy);
}

void IconDesktop::clear_shape(Wall& wall) {
  // The remembered bits must go along with the shape, or a later rebuild with the same bits would
  // take it for already set and skip it.
  wall.shape.clear();
  const auto xid = xid_of(wall.window);
  if (!xid) return;
  Display* dpy = xdisplay(display_);
  gdk_x11_display_error_trap_push(display_);
  // A mask of 0 removes the shape and the window is a full rectangle again, unlike an empty
  // region, which would hide it.
  XShapeCombineMask(dpy, xid, ShapeBounding, 0, 0, 0, ShapeSet);
  XShapeCombineMask(dpy, xid, ShapeInput, 0, 0, 0, ShapeSet);
  gdk_x11_display_error_trap_pop_ignored(display_);
}

void IconDesktop::schedule_rebuild() {
  // A running timer is left alone, not restarted: twenty damage events within 100 ms give one
  // rebuild, and steady damage cannot put it off for ever.
  if (rebuild_timer_) return;
  rebuild_timer_ = g_timeout_add(
      rebuild_delay_ms,
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<IconDesktop*>(data);
        // Cleared before the rebuild, because the source ends with this call; a stale id would
        // block later rebuilds and be removed again in the destructor.
        self->rebuild_timer_ = 0;
        self->rebuild_shapes();
        return G_SOURCE_REMOVE;
      },
      this);
}

namespace {

// One desktop window's pixels, read while it is covered.
struct DesktopImage {
  // Owns the memory that pixels.data points into, so the two must live and die together.
  XImage* image = nullptr;
  DesktopPixels pixels;
  // Absent for a picture and for a format that cannot be read; in either case rebuild_shapes()
  // steps aside.
  std::optional<std::uint32_t> background;
  ~DesktopImage() {
    if (image) XDestroyImage(image);
  }
};

// Null when the window is gone or cannot be read, which the caller skips; a readable window
// without a plain background still returns an image, as that is a reason to step aside.
std::unique_ptr<DesktopImage> read_desktop(Display* dpy, unsigned long window) {
  Window root = 0, child = 0;
  int x = 0, y = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  // The geometry gives x and y relative to the parent; the translation then overwrites them with
  // the place on the root, which the mask code compares with the monitor.
  if (!XGetGeometry(dpy, window, &root, &x, &y, &width, &height, &border, &depth) ||
      !XTranslateCoordinates(dpy, window, root, 0, 0, &x, &y, &child)) {
    return nullptr;
  }
  XImage* image = XGetImage(dpy, window, 0, 0, width, height, AllPlanes, ZPixmap);
  if (!image) return nullptr;
  auto out = std::make_unique<DesktopImage>();
  out->image = image;
  // The mask code reads 32-bit pixels and counts its stride in them: a line of 7680 bytes is a
  // stride of 1920.
  if (image->bits_per_pixel == 32) {
    out->pixels = {reinterpret_cast<const std::uint32_t*>(image->data),
                   image->width,
                   image->height,
                   image->bytes_per_line / 4,
                   x,
                   y};
    out->background = solid_background(out->pixels);
  }
  return out;
}

}  // namespace

// Reads the followed desktop windows, then cuts each wall around their icons. One without a plain
// colour makes the whole wallpaper step aside. If none could be read, the old shapes stay until a
// rescan.
void IconDesktop::rebuild_shapes() {
  if (desktops_.empty() || walls_.empty()) return;
  Display* dpy = xdisplay(display_);
  std::vector<std::unique_ptr<DesktopImage>> images;
  gdk_x11_display_error_trap_push(display_);
  for (const Followed& desktop : desktops_) {
    // One gone meanwhile: the client list change that follows says what replaced it.
    if (auto image = read_desktop(dpy, desktop.window)) images.push_back(std::move(image));
  }
  gdk_x11_display_error_trap_pop_ignored(display_);
  if (images.empty()) return;
  for (const auto& image : images) {
    if (!image->background) return step_aside();
  }
  // The backgrounds are plain here, so this also ends an earlier step aside; the layer is the same
  // and the walls stay current.
  method_ = IconMethod::shaped;
  gdk_x11_display_error_trap_push(display_);
  for (Wall& wall : walls_) {
    const auto xid = xid_of(wall.window);
    if (!xid || !current(wall)) continue;
    // Each desktop window cuts its own icons out; outside it a bitmap is all wallpaper.
    std::vector<std::uint8_t> bits;
    for (const auto& image : images) {
      auto part = wallpaper_bitmap(image->pixels, wall.monitor, *image->background);
      if (bits.empty()) {
        bits = std::move(part);
      } else {
        // The bitmaps cover the same monitor and have equal sizes. A pixel stays wallpaper only if
        // each has a 1 there: 0xff & 0xfb is 0xfb, which cuts the third pixel of that byte, as the
        // lowest bit comes first.
        for (std::size_t i = 0; i < bits.size(); ++i) bits[i] &= part[i];
      }
    }
    // Spares the X server an unchanged shape. A wall that stepped aside had its bits cleared, so
    // it gets past this and is shown again below.
    if (bits == wall.shape) continue;
    const Pixmap mask = XCreateBitmapFromData(dpy, xid, reinterpret_cast<const char*>(bits.data()),
                                              wall.monitor.width, wall.monitor.height);
    XShapeCombineMask(dpy, xid, ShapeBounding, 0, 0, mask, ShapeSet);
    // The server has turned the mask into a region by now and no longer needs the pixmap.
    XFreePixmap(dpy, mask);
    wall.shape = std::move(bits);
    // Back from stepping aside (the background is a plain colour again), shaped
    // first, and mapped with every hint again.
    if (!gtk_widget_get_visible(GTK_WIDGET(wall.window))) {
      (void)attach_desktop_window(wall.window, wall.monitor, wall.layer);
    }
  }
  gdk_x11_display_error_trap_pop_ignored(display_);
}

// A picture behind the icons cannot be told from them: the desktop keeps its
// whole window (the wallpaper shows nowhere) and the user learns what to change.
void IconDesktop::step_aside() {
  // The desktop windows stay followed and redirected, so later damage leads to another rebuild,
  // which brings the wallpaper back once the colour is plain.
  method_ = IconMethod::stepped_aside;
  Display* dpy = xdisplay(display_);
  gdk_x11_display_error_trap_push(display_);
  for (Wall& wall : walls_) {
    if (!current(wall)) continue;
    // Forgotten so that the next bitmap differs from it, even if it equals the last one shown.
    wall.shape.clear();
    if (const auto xid = xid_of(wall.window)) {
      // Zero rectangles as the bounding shape leave nothing of the window visible, even before the
      // hide takes effect.
      XShapeCombineRectangles(dpy, xid, ShapeBounding, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    }
    // Unmapped, the page stops drawing: nothing spends frames on a wallpaper nobody sees.
    gtk_widget_hide(GTK_WIDGET(wall.window));
  }
  gdk_x11_display_error_trap_pop_ignored(display_);
  tell_user_once("desktop-colour", desktop_colour_notice(ui_code(shell_), desktop_name_));
}

void IconDesktop::tell_user_once(const char* id, const std::string& text) {
  if (std::find(told_.begin(), told_.end(), id) != told_.end()) return;
  // Noted before sending, so a message that reached just stderr for want of an application is not
  // repeated either.
  told_.push_back(id);
  std::fprintf(stderr, "%s\n", text.c_str());
  GApplication* app = g_application_get_default();
  if (!app) return;
  GNotification* notice = g_notification_new(tray_texts(ui_code(shell_)).title.c_str());
  g_notification_set_body(notice, text.c_str());
  // The id also names the notification to the desktop, so one sent later under the same id would
  // replace it.
  g_application_send_notification(app, id, notice);
  g_object_unref(notice);
}

namespace {

// Case-insensitive search for one text inside another: "X-Cinnamon" contains "cinnamon".
bool has_folded(const char* text, const char* part) {
  gchar* folded_text = g_utf8_casefold(text, -1);
  gchar* folded_part = g_utf8_casefold(part, -1);
  // strstr finds an empty string in any text, so an empty part is refused first; otherwise a blank
  // list entry would match each class.
  const bool found = *folded_part && std::strstr(folded_text, folded_part) != nullptr;
  g_free(folded_text);
  g_free(folded_part);
  return found;
}

// nemo-desktop looks for another desktop-type window when it starts and draws
// no icons if it finds one whose class its ignore list does not name.
bool nemo_would_skip(const char* window_class) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  // The schema and the key are looked up first, because GSettings aborts the program when asked
  // for one that is not installed.
  GSettingsSchema* schema =
      source ? g_settings_schema_source_lookup(source, "org.nemo.desktop", TRUE) : nullptr;
  if (!schema) return false;  // no nemo here
  const bool has_list = g_settings_schema_has_key(schema, "ignored-desktop-handlers");
  g_settings_schema_unref(schema);
  if (!has_list) return false;
  GSettings* settings = g_settings_new("org.nemo.desktop");
  gchar** names = g_settings_get_strv(settings, "ignored-desktop-handlers");
  // One list entry contained in our class, ignoring case, is enough to be named.
  bool named = false;
  for (gchar** name = names; name && *name; ++name)
    named = named || has_folded(window_class, *name);
  g_strfreev(names);
  g_object_unref(settings);
  return !named;
}

}  // namespace

// The session name matters besides the program's, because start() comes here before a desktop
// window has been found, when desktop_name_ cannot help.
void IconDesktop::check_nemo() {
  const char* session = g_getenv("XDG_CURRENT_DESKTOP");
  const bool cinnamon = session && has_folded(session, "cinnamon");
  if (!cinnamon && !has_folded(desktop_name_.c_str(), "nemo")) return;
  // GDK publishes this as the class of the program's windows, so it is the name the ignore list
  // has to match.
  const char* window_class = gdk_get_program_class();
  if (!window_class || !nemo_would_skip(window_class)) return;
  tell_user_once("nemo-handlers", nemo_handlers_notice(ui_code(shell_), window_class));
}

// Sees the X events GDK receives, on the GTK thread. Changes in which windows exist lead to a
// rescan, changes in how they look to a delayed rebuild. Only the damage handled here is kept from
// GDK; the rest goes on to it.
GdkFilterReturn IconDesktop::on_event(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  auto* self = static_cast<IconDesktop*>(data);
  const auto* event = static_cast<const XEvent*>(xevent);
  Display* dpy = xdisplay(self->display_);
  // Extension events are numbered from a base the server assigns at run time, so they cannot be
  // cases of the switch below.
  if (event->type == self->damage_event_ + XDamageNotify) {
    const auto* damage = reinterpret_cast<const XDamageNotifyEvent*>(event);
    if (!self->follows(damage->drawable)) return GDK_FILTER_CONTINUE;
    // Queued before a compositor switch made the damage go: its error must not end us.
    gdk_x11_display_error_trap_push(self->display_);
    // Empties the damage, which is what allows the next report; without it the wallpaper would
    // follow one change and no more.
    XDamageSubtract(dpy, damage->damage, 0, 0);
    gdk_x11_display_error_trap_pop_ignored(self->display_);
    self->schedule_rebuild();
    return GDK_FILTER_REMOVE;
  }
  if (event->type == self->fixes_event_ + XFixesSelectionNotify) {
    self->rescan();  // a compositor started or stopped
    return GDK_FILTER_CONTINUE;
  }
  switch (event->type) {
    case PropertyNotify:
      if (event->xproperty.window == DefaultRootWindow(dpy) &&
          event->xproperty.atom == self->atoms_.client_list) {
        self->rescan();
      }
      break;
    case ConfigureNotify:
      // A moved or resized desktop window shifts its icons against the monitor, so the bitmaps no
      // longer fit.
      if (self->follows(event->xconfigure.window)) self->schedule_rebuild();
      break;
    case UnmapNotify:
    case DestroyNotify:
      // The scan drops the lost window from the list and takes its redirection back.
      if (self->follows(event->xany.window)) self->rescan();
      break;
    case MapNotify:
      // Windows listed before they were mapped become usable now; other maps are of no interest.
      if (std::find(self->unmapped_.begin(), self->unmapped_.end(), event->xmap.window) !=
          self->unmapped_.end()) {
        self->rescan();
      }
      break;
    default: break;
  }
  return GDK_FILTER_CONTINUE;
}

}  // namespace eg::gtk
