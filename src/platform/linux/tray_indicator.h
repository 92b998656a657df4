// The tray icon as an Ayatana AppIndicator with a GTK menu exported over D-Bus.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include <gtk/gtk.h>

#include "lib/shell.h"

typedef struct _AppIndicator AppIndicator;

namespace eg::gtk {

// A menu entry; its setters move themselves to the GTK thread.
class GtkMenuEntry final : public MenuItem {
 public:
  GtkMenuEntry(std::string id, GtkWidget* widget);  // takes the floating reference
  ~GtkMenuEntry() override;
  std::string id() const override { return id_; }
  Status set_text(const std::string& text) override;
  Status set_checked(bool checked) override;

  GtkWidget* widget() const { return widget_; }
  void connect(std::function<void(const std::string&)> on_activate);

 private:
  static void on_activate(GtkMenuItem*, gpointer self);

  std::string id_;
  GtkWidget* widget_;
  gulong handler_ = 0;
  std::function<void(const std::string&)> callback_;
};

class TrayIndicator {
 public:
  TrayIndicator() = default;
  TrayIndicator(const TrayIndicator&) = delete;
  TrayIndicator& operator=(const TrayIndicator&) = delete;
  ~TrayIndicator();

  // GTK thread. `indicator_id` names the D-Bus object; `icon_file` is a PNG
  // on disk (the indicator protocol passes icons by name) or empty.
  Status create(Shell& shell, TraySpec tray_icon, const std::string& indicator_id,
                const std::filesystem::path& icon_file);
  void remove();

 private:
  AppIndicator* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
  TraySpec spec_;
};

// Writes the icon where the indicator can name it; the path, or empty.
std::filesystem::path write_tray_icon(std::span<const unsigned char> png,
                                      const std::string& identifier);

}  // namespace eg::gtk
