// The notification-area icon and its popup menu.
#include "platform/windows/tray_icon.h"

#include <shellapi.h>

#include <algorithm>

#include "platform/windows/ui_thread.h"
#include "platform/windows/win32_text.h"

namespace eg::win32 {
namespace {

// Shows the notification-area icon through a hidden window that also receives its clicks, menu
// commands, retry timer and Explorer's restart broadcast. create() makes the window and loads the
// image before the first attempt to add the icon; a refusal starts a timer that tries again. Each
// opening builds a new menu from the stored entries, and a chosen command number leads back to the
// entry's id for the item handler. shown_ decides whether a new image is sent to the notification
// area or just kept for the next addition.
constexpr wchar_t class_name[] = L"EMBERGLOW.TrayIcon";
constexpr UINT callback_message = WM_APP + 2;
constexpr UINT icon_id = 1;
constexpr UINT_PTR retry_timer = 1;

Status not_on_ui_thread() {
  return std::unexpected(std::string("menu changes belong on the UI thread"));
}

Status register_class() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = class_name;
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return std::unexpected("RegisterClassEx: " + last_error_description());
  }
  return {};
}

// A menu text shows "&" as a mnemonic marker; the tray texts mean it literally.
std::wstring menu_text(const std::string& text) {
  std::wstring out;
  for (wchar_t c : to_utf16(text)) {
    // Doubled, the marker is drawn as one plain character: "R&D" becomes "R&&D".
    if (c == L'&') out += L'&';
    out += c;
  }
  return out;
}

void copy_text(wchar_t* target, std::size_t capacity, const std::wstring& text) {
  // Cuts the text to leave room for the null: with a capacity of 128, at most 127 characters are
  // copied. The capacity must be at least 1, or the subtraction wraps.
  const std::size_t n = std::min(text.size(), capacity - 1);
  text.copy(target, n);
  target[n] = L'\0';
}

}  // namespace

Status TrayMenuItem::set_text(const std::string& text) {
  // The fields have no lock; the menu is built from them on the UI thread, so a change from
  // elsewhere is refused.
  if (GetCurrentThreadId() != thread_) return not_on_ui_thread();
  text_ = text;
  return {};
}

Status TrayMenuItem::set_checked(bool checked) {
  if (GetCurrentThreadId() != thread_) return not_on_ui_thread();
  if (kind_ != Kind::check) return std::unexpected("`" + id_ + "` is not a check item");
  checked_ = checked;
  return {};
}

Result<HMENU> build_popup_menu(const std::vector<MenuEntry>& entries) {
  HMENU menu = CreatePopupMenu();
  if (!menu) return std::unexpected("CreatePopupMenu: " + last_error_description());
  UINT command = 0;
  for (const auto& entry : entries) {
    // Counted for every entry, even separators and notes left out, so that the number stays index
    // + 1. With a text, a separator and a check item, the check item gets 3, and
    // menu_id_for_command(3) reads entries[2].
    ++command;
    BOOL added = FALSE;
    const auto* item = dynamic_cast<const TrayMenuItem*>(entry.item.get());
    if (entry.kind == MenuKind::separator) {
      added = AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    } else if (entry.kind == MenuKind::note && item) {
      // A note with nothing to say is left out; one with text is greyed.
      if (item->text().empty()) continue;
      added = AppendMenuW(menu, MF_STRING | MF_GRAYED, command, menu_text(item->text()).c_str());
    } else if (!item) {
      DestroyMenu(menu);
      return std::unexpected(std::string("a menu entry that this shell did not make"));
    } else {
      const UINT check =
          item->kind() == TrayMenuItem::Kind::check && item->checked() ? MF_CHECKED : MF_UNCHECKED;
      added = AppendMenuW(menu, MF_STRING | check, command, menu_text(item->text()).c_str());
    }
    if (!added) {
      // The error text is taken before DestroyMenu can overwrite the last error.
      const std::string error = "AppendMenu: " + last_error_description();
      DestroyMenu(menu);
      return std::unexpected(error);
    }
  }
  return menu;
}

std::string menu_id_for_command(const std::vector<MenuEntry>& entries, UINT command) {
  // Zero would wrap to a huge index in the subtraction below.
  if (command == 0 || command > entries.size()) return {};
  const auto& entry = entries[command - 1];
  return entry.item ? entry.item->id() : std::string();
}

TrayIcon::~TrayIcon() {
  // The icon is named to the system by its window and number, so it is removed while the window
  // still exists.
  remove();
  if (window_) DestroyWindow(window_);
  if (icon_) DestroyIcon(icon_);
}

void TrayIcon::reload_image() {
  if (!icon_source_) return;
  // The notification area draws at the DPI of the primary monitor, where
  // the hidden window lies.
  HICON image = icon_source_(GetDpiForWindow(window_));
  // The old image is freed only after its successor has been loaded. A null result is taken over
  // too and leaves the icon without an image.
  if (icon_) DestroyIcon(icon_);
  icon_ = image;
  if (!shown_) return;
  NOTIFYICONDATAW data = icon_data();
  Shell_NotifyIconW(NIM_MODIFY, &data);
}

NOTIFYICONDATAW TrayIcon::icon_data() const {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window_;
  data.uID = icon_id;
  // Under version 4 the standard tooltip is drawn only with NIF_SHOWTIP.
  data.uFlags = NIF_MESSAGE | NIF_TIP | NIF_SHOWTIP | (icon_ ? NIF_ICON : 0);
  data.uCallbackMessage = callback_message;
  data.hIcon = icon_;
  copy_text(data.szTip, std::size(data.szTip), to_utf16(tray_.tooltip));
  data.uVersion = NOTIFYICON_VERSION_4;
  return data;
}

Status TrayIcon::create(TraySpec tray, IconSource icon, Handler on_item) {
  if (window_) return std::unexpected(std::string("the tray icon exists already"));
  if (auto registered = register_class(); !registered) return registered;
  // A hidden top-level window, not a message-only one: only top-level windows
  // hear the "TaskbarCreated" broadcast.
  window_ = CreateWindowExW(0, class_name, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
  if (!window_) return std::unexpected("CreateWindowEx: " + last_error_description());
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&window_proc));
  taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
  // An elevated process would otherwise never hear Explorer's restart.
  if (taskbar_created_)
    ChangeWindowMessageFilterEx(window_, taskbar_created_, MSGFLT_ALLOW, nullptr);
  tray_ = std::move(tray);
  icon_source_ = std::move(icon);
  // Needs the window for its DPI and the source stored above; run before the first addition, it
  // lets the icon appear with its image.
  reload_image();
  on_item_ = std::move(on_item);
  tries_ = 0;
  add_or_retry();
  return {};
}

Status TrayIcon::add() {
  NOTIFYICONDATAW data = icon_data();
  // Cleared so that an older error is not reported as the reason for this refusal.
  SetLastError(0);
  if (!Shell_NotifyIconW(NIM_ADD, &data)) {
    // An addition that timed out may still have landed: then the icon exists.
    const std::string error =
        "Shell_NotifyIcon: " + last_error_description("the notification area refused the icon");
    if (!Shell_NotifyIconW(NIM_MODIFY, &data)) return std::unexpected(error);
  }
  // Set before the version request, which must follow each successful addition: handle() reads the
  // messages in the version 4 layout.
  shown_ = true;
  // Version 4 sends WM_CONTEXTMENU and NIN_SELECT with the icon's anchor point.
  Shell_NotifyIconW(NIM_SETVERSION, &data);
  return {};
}

void TrayIcon::add_or_retry() {
  // A window timer repeats until it is killed, so each expiry is turned into a single try here.
  // This also ends a pending wait when Explorer's restart brings us here first.
  KillTimer(window_, retry_timer);
  const Status added = add();
  if (added) {
    tries_ = 0;
    return;
  }
  std::optional<UINT> wait;
  // Seven waits allow eight tries: the first refusal waits 1000 ms, the seventh 64000 ms. After
  // the eighth the wait stays empty and no timer is set.
  if (tries_ < std::size(tray_retry_delays_ms)) wait = tray_retry_delays_ms[tries_++];
  if (wait) SetTimer(window_, retry_timer, *wait, nullptr);
  if (on_refused_) on_refused_(added.error(), wait);
}

void TrayIcon::remove() {
  if (window_) KillTimer(window_, retry_timer);
  if (!shown_) return;
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window_;
  data.uID = icon_id;
  Shell_NotifyIconW(NIM_DELETE, &data);
  shown_ = false;
}

void TrayIcon::show_menu(POINT anchor) {
  auto menu = build_popup_menu(tray_.menu);
  if (!menu) return;
  if (on_menu_shown_) {
    std::vector<const TrayMenuItem*> items;
    for (const auto& entry : tray_.menu) {
      const auto* item = dynamic_cast<const TrayMenuItem*>(entry.item.get());
      // What the user sees: a note with nothing to say is not in the menu.
      if (item && !(entry.kind == MenuKind::note && item->text().empty())) items.push_back(item);
    }
    on_menu_shown_(items);
  }
  // Without the foreground the menu would not close when the user clicks elsewhere.
  SetForegroundWindow(window_);
  const UINT align = GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
  // Returns when the menu closes. The choice comes separately as WM_COMMAND and is looked up in
  // tray_.menu, so the menu handle can be destroyed right after.
  TrackPopupMenuEx(*menu, align | TPM_BOTTOMALIGN | TPM_RIGHTBUTTON, anchor.x, anchor.y, window_,
                   nullptr);
  // Makes the window handle one more message after the menu closes; without it the next opening
  // may vanish at once.
  PostMessageW(window_, WM_NULL, 0, 0);
  DestroyMenu(*menu);
}

LRESULT TrayIcon::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == callback_message) {
    // The low word of lparam is the event. The anchor's halves are read as signed, since a monitor
    // left of or above the primary one has negative coordinates: 0xFF38 means -200, not 65336.
    const UINT event = LOWORD(lparam);
    // Version 4 puts the icon's anchor in wparam.
    POINT anchor{static_cast<short>(LOWORD(wparam)), static_cast<short>(HIWORD(wparam))};
    const bool left = event == NIN_SELECT || event == NIN_KEYSELECT;
    if (event == WM_CONTEXTMENU || (left && tray_.menu_on_left_click)) show_menu(anchor);
    return 0;
  }
  // A high word of zero marks a menu choice, as opposed to an accelerator or a control.
  if (message == WM_COMMAND && HIWORD(wparam) == 0) {
    const std::string id = menu_id_for_command(tray_.menu, LOWORD(wparam));
    if (!id.empty() && on_item_) on_item_(id);
    return 0;
  }
  if (message == WM_TIMER && wparam == retry_timer) {
    add_or_retry();
    return 0;
  }
  // The zero test matters: a failed registration leaves 0, which is also WM_NULL, the message
  // show_menu posts after each menu.
  if (message == taskbar_created_ && taskbar_created_ != 0) {
    // Explorer (re)started: its new notification area knows no icons, and
    // the scale may have changed while it was away.
    shown_ = false;
    tries_ = 0;
    // With shown_ already false this only swaps the image; the addition below then carries it.
    reload_image();
    add_or_retry();
    return 0;
  }
  if (message == WM_DPICHANGED) {
    reload_image();
    return 0;
  }
  return DefWindowProcW(window_, message, wparam, lparam);
}

LRESULT CALLBACK TrayIcon::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<TrayIcon*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self) return DefWindowProcW(window, message, wparam, lparam);
  LRESULT result = 0;
  guarded([&] { result = self->handle(message, wparam, lparam); });
  return result;
}

}  // namespace eg::win32
