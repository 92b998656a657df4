// AppIndicator tray: items, check items, separators, and the menu handler.
#include "platform/linux/tray_indicator.h"

#include <libayatana-appindicator/app-indicator.h>

#include "platform/linux/ui_thread.h"

namespace eg::gtk {

// Builds a GTK menu behind an AppIndicator and routes a chosen item back to the owner's handler.
// Each entry holds one reference to its widget, and its "activate" signal goes through a static
// function to a callback that receives the entry's id. create() connects the entries and shows the
// menu before handing it to a new indicator; remove() takes both down again. Text and check
// changes made off the GTK thread are queued there with a widget reference of their own, so they
// can outlive the entry.
GtkMenuEntry::GtkMenuEntry(std::string id, GtkWidget* widget)
    : id_(std::move(id)), widget_(GTK_WIDGET(g_object_ref_sink(widget))) {}

GtkMenuEntry::~GtkMenuEntry() {
  // The handler's data is this object, while the widget may live on in the menu or in a queued
  // task; left connected, it would call into a freed entry.
  if (handler_) g_signal_handler_disconnect(widget_, handler_);
  g_object_unref(widget_);
}

namespace {

// An entry without text (a note with nothing to say) is hidden.
void set_label(GtkWidget* widget, const std::string& text) {
  gtk_menu_item_set_label(GTK_MENU_ITEM(widget), text.c_str());
  gtk_widget_set_visible(widget, !text.empty());
}

}  // namespace

Status GtkMenuEntry::set_text(const std::string& text) {
  if (!on_ui_thread()) {
    // The closure owns a widget reference and a copy of the text, so it needs nothing from the
    // entry when it runs. Success here means queued, not yet applied.
    run_later([widget = Ref<GtkWidget>(GTK_WIDGET(g_object_ref(widget_))), text] {
      set_label(widget.get(), text);
    });
    return {};
  }
  set_label(widget_, text);
  return {};
}

namespace {

// Setting the state emits "activate"; that is not the user choosing the item.
void set_active_quietly(GtkWidget* widget, gulong handler, bool checked) {
  // An id of 0 means connect() has not run, so there is no handler to hold back.
  if (handler) g_signal_handler_block(widget, handler);
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), checked);
  if (handler) g_signal_handler_unblock(widget, handler);
}

}  // namespace

Status GtkMenuEntry::set_checked(bool checked) {
  if (!GTK_IS_CHECK_MENU_ITEM(widget_)) {
    return std::unexpected("menu item `" + id_ + "` is not a check item");
  }
  if (!on_ui_thread()) {
    // The entry may be gone by then; the widget reference and handler id suffice.
    run_later([widget = Ref<GtkWidget>(GTK_WIDGET(g_object_ref(widget_))), handler = handler_,
               checked] { set_active_quietly(widget.get(), handler, checked); });
    return {};
  }
  set_active_quietly(widget_, handler_, checked);
  return {};
}

void GtkMenuEntry::connect(std::function<void(const std::string&)> on_activate) {
  callback_ = std::move(on_activate);
  // A second connect() only replaces the callback; the signal stays connected once, so one
  // activation makes one call.
  if (!handler_) {
    handler_ = g_signal_connect(widget_, "activate", G_CALLBACK(&GtkMenuEntry::on_activate), this);
  }
}

void GtkMenuEntry::on_activate(GtkMenuItem*, gpointer data) {
  auto* self = static_cast<GtkMenuEntry*>(data);
  guarded("menu item", [&] {
    if (self->callback_) self->callback_(self->id_);
  });
}

TrayIndicator::~TrayIndicator() { remove(); }

Status TrayIndicator::create(Shell& shell, TraySpec tray_icon, const std::string& indicator_id,
                             const std::filesystem::path& icon_file) {
  // A second create() is refused until remove() has cleared the indicator.
  if (indicator_) return std::unexpected(std::string("the tray icon exists"));
  spec_ = std::move(tray_icon);
  // A new menu has a floating reference; sinking it makes it ours, to be dropped in remove().
  menu_ = GTK_WIDGET(g_object_ref_sink(gtk_menu_new()));
  for (const auto& entry : spec_.menu) {
    if (entry.kind == MenuKind::separator) {
      gtk_menu_shell_append(GTK_MENU_SHELL(menu_), gtk_separator_menu_item_new());
      continue;
    }
    auto item = std::dynamic_pointer_cast<GtkMenuEntry>(entry.item);
    // A null item ends here too, since the cast of a null pointer is null.
    if (!item) return std::unexpected(std::string("tray menu entry from another shell"));
    // The closure keeps the shell by reference and this object by pointer, so both must exist for
    // as long as an entry can be activated.
    item->connect([&shell, this](const std::string& id) {
      if (spec_.on_menu) spec_.on_menu(shell, id);
    });
    if (entry.kind == MenuKind::note) {
      // Its text decides whether it shows, not the menu's show_all.
      gtk_widget_set_sensitive(item->widget(), FALSE);
      gtk_widget_set_no_show_all(item->widget(), TRUE);
      const gchar* label = gtk_menu_item_get_label(GTK_MENU_ITEM(item->widget()));
      // Sets only the first state; a later set_text() shows or hides the note again by the same
      // rule.
      gtk_widget_set_visible(item->widget(), label && *label);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item->widget());
  }
  gtk_widget_show_all(menu_);

  // The icon is split into folder and bare name: "/run/x/tray-icon.png" gives "/run/x" and
  // "tray-icon".
  const std::string icon_dir = icon_file.empty() ? "" : icon_file.parent_path().string();
  const std::string icon_name = icon_file.empty() ? "" : icon_file.stem().string();
  indicator_ =
      app_indicator_new_with_path(indicator_id.c_str(), icon_name.c_str(),
                                  APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icon_dir.c_str());
  if (!indicator_) return std::unexpected(std::string("cannot create the tray indicator"));
  // `menu_on_left_click` is not read here: the indicator protocol leaves clicks
  // to the panel, which opens the menu on either button.
  // The indicator protocol has no tooltip of its own; hosts show the title.
  app_indicator_set_title(indicator_, spec_.tooltip.c_str());
  app_indicator_set_menu(indicator_, GTK_MENU(menu_));
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
  return {};
}

void TrayIndicator::remove() {
  if (indicator_) {
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(indicator_);
    indicator_ = nullptr;
  }
  if (menu_) {
    // Destroying detaches the menu and its items; our own reference keeps the pointer valid until
    // the unref that follows.
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
    menu_ = nullptr;
  }
}

std::filesystem::path write_tray_icon(std::span<const unsigned char> png,
                                      const std::string& identifier) {
  // The empty path returned here and on each failure below is one that create() accepts as "no
  // icon".
  if (png.empty()) return {};
  const std::filesystem::path dir = std::filesystem::path(g_get_user_runtime_dir()) / identifier;
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) return {};
  const auto file = dir / "tray-icon.png";
  GError* error = nullptr;
  // GLib writes a temporary file and renames it, so a reader does not meet a half-written picture.
  if (!g_file_set_contents(file.c_str(), reinterpret_cast<const gchar*>(png.data()),
                           static_cast<gssize>(png.size()), &error)) {
    g_clear_error(&error);
    return {};
  }
  return file;
}

}  // namespace eg::gtk
