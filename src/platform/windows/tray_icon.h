// The tray icon: Shell_NotifyIconW (version 4) with a popup menu built from
// the core's menu entries, kept alive across Explorer restarts.
#pragma once

#include <windows.h>

#include <shellapi.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/shell.h"

namespace eg::win32 {

// A tray menu entry. The popup menu is built afresh from these each time it
// opens, so a setter only changes what the next opening shows.
class TrayMenuItem final : public MenuItem {
 public:
  enum class Kind { text, check };
  TrayMenuItem(std::string id, std::string text, Kind kind, bool checked)
      : id_(std::move(id)), text_(std::move(text)), kind_(kind), checked_(checked) {}

  std::string id() const override { return id_; }
  Status set_text(const std::string& text) override;
  Status set_checked(bool checked) override;

  const std::string& text() const { return text_; }
  Kind kind() const { return kind_; }
  bool checked() const { return checked_; }

 private:
  std::string id_;
  std::string text_;
  Kind kind_;
  bool checked_;
  DWORD thread_ = GetCurrentThreadId();  // the UI thread that made it
};

// The popup menu for `entries`: command id n + 1 for the entry at index n.
// The caller owns the menu (DestroyMenu).
Result<HMENU> build_popup_menu(const std::vector<MenuEntry>& entries);

// The menu entry's id for a command id of the popup menu; empty for none.
std::string menu_id_for_command(const std::vector<MenuEntry>& entries, UINT command);

// The waits between tries when the notification area refuses the icon (at
// login Explorer is often not ready for it): about two minutes in all.
inline constexpr UINT tray_retry_delays_ms[] = {1000, 2000, 4000, 8000, 16000, 32000, 64000};

class TrayIcon {
 public:
  using Handler = std::function<void(const std::string& item_id)>;  // UI thread
  // A refused addition: the error and the wait before the next try, or none
  // when the tries are spent (the next "TaskbarCreated" tries again).
  using Refused = std::function<void(const std::string& error, std::optional<UINT> retry_ms)>;

  TrayIcon() = default;
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;
  ~TrayIcon();

  // Loads the icon's image for a DPI (96 is 100 %); the tray owns what it
  // returns. May return null (an icon without image).
  using IconSource = std::function<HICON(UINT dpi)>;

  // UI thread. `icon` may be empty (an icon without image). The image is
  // loaded for the notification area's DPI now, and again when Explorer
  // restarts or the DPI changes, so that it is never a blurred rescale. Fails
  // only when the icon's window cannot be made: a notification area that
  // refuses the icon is tried again later (see `on_refused`).
  Status create(TraySpec tray, IconSource icon, Handler on_item);
  void on_refused(Refused callback) { on_refused_ = std::move(callback); }
  // Whether the notification area holds the icon now.
  bool shown() const { return shown_; }
  // Takes the icon out of the notification area; safe to call more than once.
  void remove();
  // Called with the menu's items (separators left out) each time it opens.
  void on_menu_shown(std::function<void(const std::vector<const TrayMenuItem*>&)> callback) {
    on_menu_shown_ = std::move(callback);
  }
  // The hidden window that receives the icon's messages and the menu's
  // WM_COMMAND; null before `create`.
  HWND window() const { return window_; }

 private:
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  Status add();
  // Adds the icon, or plans the next try after a refusal.
  void add_or_retry();
  void show_menu(POINT anchor);
  NOTIFYICONDATAW icon_data() const;
  // Loads the image for the DPI of this moment; shows it when the icon is shown.
  void reload_image();

  HWND window_ = nullptr;
  IconSource icon_source_;
  HICON icon_ = nullptr;  // owned
  TraySpec tray_;
  Handler on_item_;
  std::function<void(const std::vector<const TrayMenuItem*>&)> on_menu_shown_;
  Refused on_refused_;
  UINT taskbar_created_ = 0;
  bool shown_ = false;
  std::size_t tries_ = 0;  // refused tries since the last success or "TaskbarCreated"
};

}  // namespace eg::win32
