// Window table and the window options: size, position, frame, taskbar, focus.
#include "platform/linux/web/web_windows.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/linux/x11/gdk_x11.h"

#include "platform/linux/ui_thread.h"
#include "platform/linux/web/page_origin.h"
#include "platform/linux/web/page_poster.h"

namespace eg::gtk {
namespace {

// Set on a window by on_delete() and read by on_destroy(), which would otherwise see a user's
// close and a call of destroy() as the same thing.
constexpr const char* user_closed_key = "eg-user-closed";

// Rounds to the nearest whole pixel, halves away from zero: 799.5 becomes 800 and -0.5 becomes -1.
int logical(double value) { return static_cast<int>(std::lround(value)); }

Status missing(const std::string& label) {
  return std::unexpected("no window labelled `" + label + "`");
}

// Each dimension is rounded and then held to at least 1, so 640.4 by 0.3 gives 640 by 1. A fixed
// window returns early: its minimum size is not consulted.
void apply_size(GtkWindow* window, GtkWidget* view, const WindowOptions& options) {
  const int width = std::max(1, logical(options.inner_size.width));
  const int height = std::max(1, logical(options.inner_size.height));
  if (options.resizable == Resizable::no) {
    // A fixed window takes its size from its content's request.
    gtk_widget_set_size_request(view, width, height);
    gtk_window_set_resizable(window, FALSE);
    return;
  }
  gtk_window_set_default_size(window, width, height);
  if (options.min_inner_size) {
    // The minimum is a size request on the view, not the window. GTK won't shrink the window below
    // what its content requests, while the default size above still sets the opening size when it
    // is larger.
    gtk_widget_set_size_request(view, std::max(1, logical(options.min_inner_size->width)),
                                std::max(1, logical(options.min_inner_size->height)));
  }
}

// Asks the X server for its present time, which needs a realized window. Before that, or on
// another backend such as Wayland, the answer is GDK_CURRENT_TIME, which carries no real
// timestamp.
guint32 server_time(GtkWindow* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdk_window && GDK_IS_X11_WINDOW(gdk_window)) return gdk_x11_get_server_time(gdk_window);
  return GDK_CURRENT_TIME;
}

}  // namespace

// The view may outlive this object. Without the removal GObject would later write null into the
// freed member.
WebWindows::~WebWindows() {
  if (shared_view_) {
    g_object_remove_weak_pointer(G_OBJECT(shared_view_),
                                 reinterpret_cast<gpointer*>(&shared_view_));
  }
}

void WebWindows::start(GtkApplication* app, WebKitWebContext* context, ViewSetup setup) {
  app_ = app;
  context_ = context;
  view_setup_ = std::move(setup);
}

// The pointer leads into entries_, so it holds only until a window is added or forgotten. Don't
// keep it across create() or a destroy.
const WebWindows::Entry* WebWindows::entry(const std::string& label) const {
  const auto it = std::find_if(entries_.begin(), entries_.end(),
                               [&](const Entry& e) { return e.label == label; });
  return it == entries_.end() ? nullptr : &*it;
}

Status WebWindows::create(const WindowOptions& options) {
  if (!context_) return std::unexpected(std::string("the window shell is not running"));
  if (options.label.empty()) return std::unexpected(std::string("a window needs a label"));
  // Labels must be unique because each lookup stops at the first match; a second window of the
  // same label could not be reached.
  if (entry(options.label)) {
    return std::unexpected("a window labelled `" + options.label + "` exists");
  }
  auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window, options.title.c_str());
  const bool shared = options.web_process == WebProcess::shared;
  // The first shared window passes null here and so gets a view with its own web process; later
  // ones pass that view and join its process.
  WebKitWebView* view = new_page_view(context_, shared ? shared_view_ : nullptr, sink_,
                                      options.init_script, view_setup_);
  // The view owns this copy of the label and g_free releases it with the view. It is set before
  // the page starts to load, as bridge commands depend on it.
  g_object_set_data_full(G_OBJECT(view), view_label_key, g_strdup(options.label.c_str()), g_free);
  if (shared && !shared_view_) {
    // The first shared view hosts the process; the pointer clears when it goes.
    shared_view_ = view;
    g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&shared_view_));
  }
  // A poster lies over the view, which keeps drawing under it unseen.
  GtkWidget* poster = options.poster ? new_poster_widget(*options.poster) : nullptr;
  if (poster) {
    GtkWidget* overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view));
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), poster);
    // Mouse input falls through the poster to the page beneath.
    gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), poster, TRUE);
    gtk_widget_show_all(overlay);
    gtk_container_add(GTK_CONTAINER(window), overlay);
  } else {
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  }
  apply_size(window, GTK_WIDGET(view), options);
  if (options.position) {
    gtk_window_move(window, logical(options.position->x), logical(options.position->y));
  } else {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  }
  gtk_window_set_decorated(window, options.decorations == Decorations::framed);
  const bool skipped = options.taskbar == Taskbar::skipped;
  gtk_window_set_skip_taskbar_hint(window, skipped);
  gtk_window_set_skip_pager_hint(window, skipped);
  // Takes effect when the window is mapped, so it has to come before the show at the end.
  gtk_window_set_focus_on_map(window, options.focus == Focus::take);
  paint_page_background(window, view);

  if (app_) gtk_application_add_window(app_, window);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), this);
  // The window enters both lists before its page starts loading, so lookups by label already work
  // by then.
  entries_.push_back({options.label, window, view, poster});
  {
    std::lock_guard lock(labels_mutex_);
    labels_.push_back(options.label);
  }
  start_page_view(view, page_uri(options.page));
  // The view is shown even if the window stays hidden, so show() later has only the window itself
  // to show.
  gtk_widget_show(GTK_WIDGET(view));
  if (options.visibility == Visibility::shown) gtk_widget_show(GTK_WIDGET(window));
  return {};
}

// Runs only for a close request, before "destroy"; gtk_widget_destroy() does not emit
// "delete-event", so closes by the program leave no mark.
gboolean WebWindows::on_delete(GtkWidget* window, GdkEvent*, gpointer) {
  g_object_set_data(G_OBJECT(window), user_closed_key, GINT_TO_POINTER(1));
  return FALSE;  // closing destroys the window
}

// The entry is forgotten first, so an empty table means this was the last window. With A and B
// open, the user closing A calls nothing because B remains; if the program then destroys B, the
// mark is missing and the callback stays silent too.
void WebWindows::on_destroy(GtkWidget* window, gpointer data) {
  auto* self = static_cast<WebWindows*>(data);
  guarded("window destroyed", [&] {
    const bool by_user = g_object_get_data(G_OBJECT(window), user_closed_key) != nullptr;
    self->forget(GTK_WINDOW(window));
    if (by_user && self->entries_.empty() && self->on_last_closed_) self->on_last_closed_();
  });
}

void WebWindows::forget(GtkWindow* window) {
  const auto it = std::find_if(entries_.begin(), entries_.end(),
                               [&](const Entry& e) { return e.window == window; });
  if (it == entries_.end()) return;
  // Copied because erasing the entry destroys the string that is still needed for labels_.
  const std::string label = it->label;
  entries_.erase(it);
  std::lock_guard lock(labels_mutex_);
  std::erase(labels_, label);
}

// The "destroy" handler runs inside the GTK call and erases the entry, so `e` dangles afterwards.
Status WebWindows::destroy(const std::string& label) {
  const Entry* e = entry(label);
  if (!e) return missing(label);
  gtk_widget_destroy(GTK_WIDGET(e->window));  // the destroy handler forgets it
  return {};
}

Status WebWindows::show(const std::string& label) {
  const Entry* e = entry(label);
  if (!e) return missing(label);
  gtk_widget_show(GTK_WIDGET(e->window));
  return {};
}

// Searches for itself because entry() returns a const entry. The pointer is cleared as the fade
// starts, so a second call, or one for a window without a poster, does nothing.
void WebWindows::remove_poster(const std::string& label) {
  const auto it = std::find_if(entries_.begin(), entries_.end(),
                               [&](const Entry& e) { return e.label == label; });
  if (it == entries_.end() || !it->poster) return;
  fade_out_poster(std::exchange(it->poster, nullptr));
}

void WebWindows::reload(const std::string& label) {
  if (const Entry* e = entry(label)) reload_page_view(e->view);
}

void WebWindows::capture(const std::string& label,
                         std::function<void(std::optional<std::string>)> done) {
  const Entry* e = entry(label);
  // An unknown label still answers, at once and on the calling thread, so the caller isn't left
  // waiting.
  if (!e) return done(std::nullopt);
  capture_view_png(e->view, std::move(done));
}

Result<bool> WebWindows::is_minimized(const std::string& label) const {
  const Entry* e = entry(label);
  if (!e) return std::unexpected(missing(label).error());
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(e->window));
  // A window not yet realized has no GdkWindow and counts as not minimized.
  return gdk_window && (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

Status WebWindows::restore(const std::string& label) {
  const Entry* e = entry(label);
  if (!e) return missing(label);
  gtk_window_deiconify(e->window);
  return {};
}

Status WebWindows::focus(const std::string& label) {
  const Entry* e = entry(label);
  if (!e) return missing(label);
  // A real server time lets the window manager honour the request.
  gtk_window_present_with_time(e->window, server_time(e->window));
  return {};
}

GtkWindow* WebWindows::find(const std::string& label) const {
  const Entry* e = entry(label);
  return e ? e->window : nullptr;
}

bool WebWindows::owns(GtkWindow* window) const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const Entry& e) { return e.window == window; });
}

WebKitWebView* WebWindows::view_of(const std::string& label) const {
  const Entry* e = entry(label);
  return e ? e->view : nullptr;
}

std::vector<WebKitWebView*> WebWindows::views() const {
  std::vector<WebKitWebView*> out;
  for (const auto& e : entries_) out.push_back(e.view);
  return out;
}

// Each destroy erases its entry through on_destroy() before returning, which is what ends the
// loop. Iterating over entries_ instead would break as it shrinks.
void WebWindows::destroy_all() {
  while (!entries_.empty()) gtk_widget_destroy(GTK_WIDGET(entries_.back().window));
}

std::vector<std::string> WebWindows::labels() const {
  // The lock covers labels_ alone; entries_ has none and must not be read here.
  std::lock_guard lock(labels_mutex_);
  return labels_;
}

}  // namespace eg::gtk
