// GDK's monitors in physical pixels, refreshed on the GTK thread whenever the
// layout changes and readable from any thread.
#pragma once

#include <mutex>
#include <optional>
#include <vector>

#include <gdk/gdk.h>

#include "lib/shell.h"

namespace eg::gtk {

// GDK geometry is in logical pixels; the raw screen is logical x scale.
Monitor physical_monitor(const GdkRectangle& logical, int scale);

// The display's monitor at a physical rectangle from the list, else the one it
// overlaps most; null when the display has none.
GdkMonitor* gdk_monitor_at(GdkDisplay* display, const Rect& physical);

class MonitorList {
 public:
  MonitorList() = default;
  MonitorList(const MonitorList&) = delete;
  MonitorList& operator=(const MonitorList&) = delete;
  ~MonitorList();

  void start(GdkDisplay* display);  // GTK thread
  Result<std::vector<Monitor>> get() const;

 private:
  static void changed(gpointer self);
  void refresh();

  GdkDisplay* display_ = nullptr;
  mutable std::mutex mutex_;
  std::optional<std::vector<Monitor>> monitors_;
};

}  // namespace eg::gtk
