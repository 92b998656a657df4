// Wallpaper windows on desktops whose file manager draws icons and its own
// background into one desktop-type window (xfdesktop, pcmanfm, pcmanfm-qt,
// caja, nemo-desktop). Follows that window and the compositor through X
// events only, and picks how the wallpaper goes behind the icons:
// - no such window: the wallpaper is an ordinary desktop window;
// - a window with an alpha channel under a compositor: stacked just below it;
// - otherwise: above it with no input, shaped to leave the icons uncovered,
//   which needs a plain-colour desktop background; with a picture there the
//   wallpaper steps aside (the desktop stays whole) and the user is told once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "lib/shell.h"
#include "platform/linux/x11/desktop_windows.h"
#include "platform/linux/x11/kwin_compositing.h"

namespace eg::gtk {

enum class IconMethod { none, below_icons, shaped, stepped_aside };

class IconDesktop {
 public:
  // `on_layer_change` runs when the method now needs the other kind of
  // window: the wallpaper windows are then made anew rather than re-hinted.
  IconDesktop(Shell& shell, std::function<void()> on_layer_change)
      : shell_(shell), on_layer_change_(std::move(on_layer_change)) {}
  ~IconDesktop();
  IconDesktop(const IconDesktop&) = delete;
  IconDesktop& operator=(const IconDesktop&) = delete;

  // GTK thread: places a built, hidden wallpaper window over `monitor`
  // (physical pixels) by the method the desktop allows, and shows it.
  Status attach(GtkWindow* window, const Rect& monitor);

  IconMethod method() const { return method_; }

  // A notification and a line on standard error, once per id for the run.
  void tell_user_once(const char* id, const std::string& text);

  // GTK thread: false for a wallpaper window made for the other layer than
  // the method of now needs.
  bool in_place(GtkWindow* window) const;

 private:
  struct Wall {
    GtkWindow* window;
    Rect monitor;
    WallLayer layer;                  // the kind of window it was made as
    std::vector<std::uint8_t> shape;  // the bitmap set last, to skip repeats
  };

  // A desktop program's window (some make one a monitor) and its damage.
  struct Followed {
    unsigned long window;
    unsigned long damage;
  };

  bool start(GdkDisplay* display);
  void rescan();
  void follow(const std::vector<unsigned long>& windows, bool shaped);
  bool follows(unsigned long window) const;
  void apply();
  void rebuild_shapes();
  void schedule_rebuild();
  void clear_shape(Wall& wall);
  void step_aside();
  void check_nemo();
  void forget(GtkWindow* window);
  static GdkFilterReturn on_event(GdkXEvent* xevent, GdkEvent*, gpointer self);

  bool current(const Wall& wall) const;

  Shell& shell_;
  std::function<void()> on_layer_change_;
  GdkDisplay* display_ = nullptr;
  std::vector<Wall> walls_;
  IconMethod method_ = IconMethod::none;
  std::vector<Followed> desktops_;
  std::vector<unsigned long> unmapped_;  // desktop windows listed but not mapped yet
  std::string desktop_name_;
  int damage_event_ = 0;
  int fixes_event_ = 0;
  unsigned rebuild_timer_ = 0;
  std::vector<std::string> told_;  // ids of the notices given
  KwinCompositing kwin_;
  struct Atoms {
    unsigned long client_list, type, type_desktop, pid, cm_selection, restack;
  } atoms_{};
};

}  // namespace eg::gtk
