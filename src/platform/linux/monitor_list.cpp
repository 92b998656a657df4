// Monitor cache kept in step with GDK's display signals.
#include "platform/linux/monitor_list.h"

#include "platform/linux/ui_thread.h"

namespace eg::gtk {

// Converts GDK's logical monitor geometry to physical pixels and keeps a list of the results that
// other threads can read under a mutex. The start method connects the display and screen signals
// and fills the list once; later signals go through changed to refresh, which rebuilds the whole
// list and swaps it in. In the other direction, gdk_monitor_at finds the GDK monitor for a
// physical rectangle, using the same conversion so that the two agree. At scale 2, a logical
// 1920x1080 at x 1920 becomes 3840x2160 at x 3840; a scale of zero or less counts as 1.
Monitor physical_monitor(const GdkRectangle& logical, int scale) {
  const int s = scale > 0 ? scale : 1;
  return Monitor{{logical.x * s, logical.y * s, static_cast<std::uint32_t>(logical.width * s),
                  static_cast<std::uint32_t>(logical.height * s)},
                 static_cast<double>(s)};
}

GdkMonitor* gdk_monitor_at(GdkDisplay* display, const Rect& physical) {
  GdkMonitor* best = nullptr;
  // Below zero, so that the first monitor is taken even when its overlap is 0.
  std::int64_t best_overlap = -1;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    if (!monitor) continue;
    GdkRectangle geometry;
    gdk_monitor_get_geometry(monitor, &geometry);
    const Rect rect = physical_monitor(geometry, gdk_monitor_get_scale_factor(monitor)).rect;
    if (rect == physical) return monitor;
    const std::int64_t area = overlap_area(rect, physical);
    if (area > best_overlap) {
      best = monitor;
      best_overlap = area;
    }
  }
  return best;
}

MonitorList::~MonitorList() {
  if (display_) {
    // The handlers carry this object as a raw pointer and must not outlive it.
    g_signal_handlers_disconnect_by_data(display_, this);
    g_signal_handlers_disconnect_by_data(gdk_display_get_default_screen(display_), this);
  }
}

void MonitorList::start(GdkDisplay* display) {
  display_ = display;
  g_signal_connect_swapped(display, "monitor-added", G_CALLBACK(changed), this);
  g_signal_connect_swapped(display, "monitor-removed", G_CALLBACK(changed), this);
  // Geometry and scale changes of existing monitors arrive on the screen.
  g_signal_connect_swapped(gdk_display_get_default_screen(display), "monitors-changed",
                           G_CALLBACK(changed), this);
  refresh();
}

void MonitorList::changed(gpointer data) {
  auto* self = static_cast<MonitorList*>(data);
  guarded("monitors changed", [&] { self->refresh(); });
  // "monitor-removed" comes before GDK drops the monitor from its list: look again later.
  run_later([self] { self->refresh(); });
}

void MonitorList::refresh() {
  // Built outside the lock, so readers wait only for the move.
  std::vector<Monitor> list;
  const int count = gdk_display_get_n_monitors(display_);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display_, i);
    if (!monitor) continue;
    GdkRectangle geometry;
    gdk_monitor_get_geometry(monitor, &geometry);
    list.push_back(physical_monitor(geometry, gdk_monitor_get_scale_factor(monitor)));
  }
  std::lock_guard lock(mutex_);
  monitors_ = std::move(list);
}

Result<std::vector<Monitor>> MonitorList::get() const {
  std::lock_guard lock(mutex_);
  // An unset list means no refresh has run yet, which differs from a display with zero monitors.
  if (!monitors_) return std::unexpected(std::string("no display"));
  return *monitors_;
}

}  // namespace eg::gtk
