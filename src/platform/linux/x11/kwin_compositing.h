// Whether KWin composites now. KWin keeps the compositing manager selection
// while its compositor is suspended (by the user, a full-screen game or a
// setting), so on KWin the selection's owner alone does not say it.
#pragma once

#include <functional>
#include <optional>

#include <gio/gio.h>

namespace eg::gtk {

class KwinCompositing {
 public:
  KwinCompositing() = default;
  ~KwinCompositing();
  KwinCompositing(const KwinCompositing&) = delete;
  KwinCompositing& operator=(const KwinCompositing&) = delete;

  // GTK thread: asks KWin once and follows its switches; `on_switch` runs
  // on the GTK thread after each. Without KWin on the session bus, nothing.
  void start(std::function<void()> on_switch);

  // KWin's answer; nullopt where KWin is not the window manager.
  std::optional<bool> active() const { return active_; }

 private:
  static void on_toggled(GDBusConnection*, const char*, const char*, const char*, const char*,
                         GVariant* parameters, gpointer self);

  GDBusConnection* bus_ = nullptr;
  unsigned subscription_ = 0;
  std::optional<bool> active_;
  std::function<void()> on_switch_;
};

}  // namespace eg::gtk
