// The X11 desktop: wallpaper windows as desktop-type windows over their
// monitor, and the test for a full-screen application in the foreground.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <gtk/gtk.h>

#include "lib/shell.h"

struct xcb_connection_t;

namespace eg::gtk {

// Where a wallpaper window lives: in the desktop layer, or just above a
// desktop program's own window (a borderless window kept below all others),
// for desktops whose icon window would otherwise cover it or be covered.
enum class WallLayer { desktop, above_desktop };

// GTK thread: makes a built, hidden window a wallpaper window placed over
// the given rectangle in physical pixels, and shows it. Every hint is set
// while the window is unmapped (a window manager reads them at the map and
// drops its state on a withdraw); a window already shown is only placed.
Status attach_desktop_window(GtkWindow* window, const Rect& monitor,
                             WallLayer layer = WallLayer::desktop);

// GTK thread: takes back "demands attention" whenever a window manager puts
// it on the window (some do for any window mapped without focus).
void refuse_attention(GtkWindow* window);

// The monitor a window is on: the one it overlaps most, else the nearest.
std::optional<Rect> monitor_of(const Rect& window, const std::vector<Rect>& monitors);

// True when the window covers the whole rectangle of its monitor.
bool covers_its_monitor(const Rect& window, const std::vector<Rect>& monitors);

// Reads the active window over its own X connection, so any thread may ask.
class FullScreenProbe {
 public:
  FullScreenProbe() = default;
  FullScreenProbe(const FullScreenProbe&) = delete;
  FullScreenProbe& operator=(const FullScreenProbe&) = delete;
  ~FullScreenProbe();

  // True when the active window is full screen or covers its monitor;
  // desktop and dock windows never count; any X failure answers false.
  bool active();

  // One entry per monitor (physical pixels, root coordinates): true when the
  // viewable, non-minimised, opaque windows of other programs, each with its
  // frame, leave less than 2 % of it. Empty on any X failure.
  std::vector<bool> covered(const std::vector<Rect>& monitors);

 private:
  std::vector<Rect> hiding_windows();
  std::vector<Rect> without_see_through(
      const std::vector<std::pair<std::uint32_t, Rect>>& candidates);
  bool connect();
  void disconnect();

  std::mutex mutex_;
  xcb_connection_t* conn_ = nullptr;
  std::uint32_t root_ = 0;
  struct Atoms {
    std::uint32_t active, state, fullscreen, type, desktop, dock;
    std::uint32_t stacking, hidden, pid, opacity, frame;
  } atoms_{};
};

}  // namespace eg::gtk
