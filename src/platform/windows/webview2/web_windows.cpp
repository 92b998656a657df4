// Page windows: creation from window options, the label table and the
// window procedure they share.
#include "platform/windows/webview2/web_windows.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/windows/desktop/poster_window.h"
#include "platform/windows/monitor_list.h"
#include "platform/windows/ui_thread.h"
#include "platform/windows/win32_text.h"

namespace eg::win32 {
namespace {

// Keeps a table of page windows, each with a label, a web view and perhaps a poster, and handles
// their messages. create works out the placement, makes the hidden window, enters it in entries_
// and then adds the view; from then on window_proc passes messages to handle. Removal goes through
// forget, normally when WM_NCDESTROY arrives, and the entry's closing value tells it which
// callback to run. entries_ has no lock and belongs to the UI thread; other threads can read the
// copy of the labels behind labels_mutex_.
constexpr wchar_t class_name[] = L"EMBERGLOW.Window";

// Called for every new window, so a class that already exists counts as success; the icons of the
// first registration then stay in use. The class starts with DefWindowProcW, and create switches
// each window to window_proc.
Status register_class(const WindowIcons& icons) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hIcon = icons.large;
  wc.hIconSm = icons.small_icon;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // The page's own dark background: no light flash before the page draws.
  static const HBRUSH background =
      CreateSolidBrush(RGB(page_background.red, page_background.green, page_background.blue));
  wc.hbrBackground = background;
  wc.lpszClassName = class_name;
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return std::unexpected("RegisterClassEx: " + last_error_description());
  }
  return {};
}

// WS_CLIPCHILDREN keeps the window's own background painting off the view and the poster inside
// it.
DWORD style_of(const WindowOptions& options) {
  if (options.decorations == Decorations::none) return WS_POPUP | WS_CLIPCHILDREN;
  DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  if (options.resizable == Resizable::no) style &= ~(WS_THICKFRAME | WS_MAXIMIZEBOX);
  return style;
}

DWORD ex_style_of(const WindowOptions& options) {
  DWORD ex_style = 0;
  if (options.taskbar == Taskbar::skipped) ex_style |= WS_EX_TOOLWINDOW;
  if (options.focus == Focus::leave) ex_style |= WS_EX_NOACTIVATE;
  return ex_style;
}

// The right and bottom edges are outside: with a monitor 1920 wide at x 0, the point 1920 belongs
// to its neighbour, so adjoining monitors never both claim a point.
bool contains(const Monitor& m, LONG x, LONG y) {
  const Rect& r = m.rect;
  return x >= r.x && y >= r.y && x < r.x + static_cast<LONG>(r.width) &&
         y < r.y + static_cast<LONG>(r.height);
}

LONG physical(double logical, double scale) { return std::lround(logical * scale); }

// A scale of 1.5 gives 1.5 * 96 = 144.
UINT dpi_of(double scale) {
  return static_cast<UINT>(std::lround(scale * USER_DEFAULT_SCREEN_DPI));
}

// The client area starts at 0, 0, so with a frame the left and top come out negative. Callers take
// differences for the size and not right and bottom alone.
RECT outer_for_inner(LONG width, LONG height, DWORD style, DWORD ex_style, UINT dpi) {
  RECT rect{0, 0, width, height};
  AdjustWindowRectExForDpi(&rect, style, FALSE, ex_style, dpi);
  return rect;
}

RECT primary_work_area() {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
  return info.rcWork;
}

}  // namespace

// Turns logical options into a physical outer rectangle and the DPI it was computed for. The scale
// must be settled first, because size, position and frame all depend on it: a named monitor
// decides, then the position, then the monitor at the origin. It reads only its arguments, so it
// can be tried with made-up monitors.
Placement place_window(const WindowOptions& options, DWORD style, DWORD ex_style,
                       const std::vector<Monitor>& monitors, const RECT& work_area) {
  // Stays 1.0 when the monitor list is empty or none of them contains the origin.
  double scale = 1.0;
  for (const auto& m : monitors) {
    if (contains(m, 0, 0)) scale = m.scale;
  }
  if (options.monitor && *options.monitor < monitors.size()) {
    // Named: with mixed scales a logical point can fall on another monitor.
    scale = monitors[*options.monitor].scale;
  } else if (options.position) {
    // The core divided by the scale of the monitor the window is meant for:
    // the right monitor is the one that contains the point multiplied back.
    for (const auto& m : monitors) {
      // Take a monitor 2560 wide at scale 1.5 and to its right one at x 2560 with scale 1.0. A
      // logical x of 2560 gives 3840 on the first, which misses it, and 2560 on the second, which
      // hits. The first hit in list order wins.
      const LONG x = physical(options.position->x, m.scale);
      const LONG y = physical(options.position->y, m.scale);
      if (contains(m, x, y)) {
        scale = m.scale;
        break;
      }
    }
  }
  const UINT dpi = dpi_of(scale);
  const LONG width = physical(options.inner_size.width, scale);
  const LONG height = physical(options.inner_size.height, scale);
  if (options.position) {
    // The position is the window's corner; a borderless window has no frame to add.
    const RECT frame = outer_for_inner(width, height, style, ex_style, dpi);
    const LONG x = physical(options.position->x, scale);
    const LONG y = physical(options.position->y, scale);
    return {{x, y, x + (frame.right - frame.left), y + (frame.bottom - frame.top)}, dpi};
  }
  RECT outer = outer_for_inner(width, height, style, ex_style, dpi);
  // In a work area from 0 to 1920 an outer width of 800 gives left (1920 - 800) / 2 = 560. A width
  // of 2000 would give -40, which the max raises to 0.
  const LONG outer_width = outer.right - outer.left;
  const LONG outer_height = outer.bottom - outer.top;
  // Centred in the primary work area; a window larger than it keeps its title bar on screen.
  const LONG left = std::max(work_area.left,
                             work_area.left + (work_area.right - work_area.left - outer_width) / 2);
  const LONG top = std::max(work_area.top,
                            work_area.top + (work_area.bottom - work_area.top - outer_height) / 2);
  return {{left, top, left + outer_width, top + outer_height}, dpi};
}

// The pointer leads into entries_ itself, so look the entry up again after anything that may add
// or remove a window. Labels are unique because create refuses one that is taken.
WebWindows::Entry* WebWindows::entry(const std::string& label) {
  for (auto& e : entries_) {
    if (e.label == label) return &e;
  }
  return nullptr;
}

const WebWindows::Entry* WebWindows::entry(const std::string& label) const {
  for (const auto& e : entries_) {
    if (e.label == label) return &e;
  }
  return nullptr;
}

WebWindows::Entry* WebWindows::entry(HWND window) {
  for (auto& e : entries_) {
    if (e.window == window) return &e;
  }
  return nullptr;
}

// The order matters: the entry must exist before window_proc takes over, and the window stays
// hidden until its view is in place and sized. A failure after the window exists destroys it
// again.
Status WebWindows::create(const WindowOptions& options) {
  if (entry(options.label))
    return std::unexpected("a window labelled `" + options.label + "` exists");
  if (auto registered = register_class(icons_); !registered) return registered;
  const DWORD style = style_of(options);
  const DWORD ex_style = ex_style_of(options);
  // A failed listing is treated as no monitors, and place_window then falls back to scale 1.0.
  const auto monitors = list_monitors().value_or(std::vector<Monitor>{});
  const Placement placement = place_window(options, style, ex_style, monitors, primary_work_area());
  const RECT& r = placement.outer;
  // Always built hidden: the view goes in first, and visibility follows the options.
  HWND window = CreateWindowExW(ex_style, class_name, to_utf16(options.title).c_str(), style,
                                r.left, r.top, r.right - r.left, r.bottom - r.top, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  if (!window) return std::unexpected("CreateWindowEx: " + last_error_description());
  entries_.push_back(
      {options.label, window, nullptr,
       options.focus == Focus::leave ? Activation::never : Activation::normal,
       options.min_inner_size,
       options.decorations == Decorations::none ? Sizing::fixed_pixels : Sizing::follows_scale});
  // The pointer goes in before the procedure that reads it. This object must therefore stay at its
  // address for as long as its windows exist.
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&window_proc));
  publish_labels();
  // The poster is painted before the web view exists, and stays over it.
  if (options.poster) entry(window)->poster = make_poster_window(window, *options.poster);

  // A window made for one monitor draws its page at that monitor's scale.
  std::optional<double> page_scale;
  if (options.monitor && *options.monitor < monitors.size())
    page_scale = monitors[*options.monitor].scale;
  auto view = engine_.create_view(
      window, {options.label, options.page, options.init_script, page_scale}, on_call_);
  if (!view) {
    // Destroying the window sends WM_NCDESTROY, and forget then removes the entry and its label,
    // so nothing else needs undoing here.
    DestroyWindow(window);
    return std::unexpected(view.error());
  }
  // Looked up only now, so that no entry pointer is held across the engine's work.
  Entry* created = entry(window);
  created->view = std::move(*view);
  // WM_SIZE resizes a view only once the entry holds it, so the first size is set by hand.
  RECT client{};
  GetClientRect(window, &client);
  created->view->resize(client);
  if (options.visibility == Visibility::shown) {
    ShowWindow(window, created->activation == Activation::never ? SW_SHOWNOACTIVATE : SW_SHOW);
    if (options.focus == Focus::take) {
      SetForegroundWindow(window);
      created->view->focus();
    }
  }
  return {};
}

Status WebWindows::destroy(const std::string& label) {
  Entry* e = entry(label);
  if (!e) return std::unexpected("no window labelled `" + label + "`");
  // Set before the call, because DestroyWindow sends WM_NCDESTROY before it returns and forget
  // reads this value. After success the entry is gone, so e may be used again only on the failure
  // path.
  e->closing = Closing::by_program;
  if (!DestroyWindow(e->window)) {
    e->closing = Closing::by_others;
    return std::unexpected("DestroyWindow: " + last_error_description());
  }
  return {};
}

Status WebWindows::show(const std::string& label) {
  const Entry* e = entry(label);
  if (!e) return std::unexpected("no window labelled `" + label + "`");
  if (e->activation == Activation::never) {
    // A wallpaper shown over the desktop (not behind its icons) covers its
    // whole monitor and cannot be activated: at the top it would hide the
    // user's windows with no way to bring them back, so it goes to the bottom.
    SetWindowPos(e->window, HWND_BOTTOM, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    return {};
  }
  ShowWindow(e->window, SW_SHOW);
  return {};
}

void WebWindows::remove_poster(const std::string& label) {
  Entry* e = entry(label);
  if (!e || !e->poster) return;
  // The entry lets go of the poster first, so messages handled during its destruction no longer
  // find it.
  DestroyWindow(std::exchange(e->poster, nullptr));
}

void WebWindows::reload(const std::string& label) {
  Entry* e = entry(label);
  if (e && e->view) e->view->reload();
}

void WebWindows::capture(const std::string& label,
                         std::function<void(std::optional<std::string>)> done) {
  Entry* e = entry(label);
  // Without a window or a view, done runs before this function returns, so callers must be ready
  // for an immediate answer.
  if (!e || !e->view) return done(std::nullopt);
  e->view->capture_png(std::move(done));
}

Result<bool> WebWindows::is_minimized(const std::string& label) const {
  const Entry* e = entry(label);
  if (!e) return std::unexpected("no window labelled `" + label + "`");
  return IsIconic(e->window) != FALSE;
}

Status WebWindows::restore(const std::string& label) {
  const Entry* e = entry(label);
  if (!e) return std::unexpected("no window labelled `" + label + "`");
  // A window that is not minimized is left alone, and that counts as success.
  if (IsIconic(e->window)) {
    ShowWindow(e->window, e->activation == Activation::never ? SW_SHOWNOACTIVATE : SW_RESTORE);
  }
  return {};
}

Status WebWindows::focus(const std::string& label) {
  const Entry* e = entry(label);
  if (!e) return std::unexpected("no window labelled `" + label + "`");
  if (e->activation == Activation::never) {
    return std::unexpected("`" + label + "` never takes the focus");
  }
  BringWindowToTop(e->window);
  // A refusal is reported as an error even though the window then flashes, and the page does not
  // get the focus.
  if (!SetForegroundWindow(e->window)) {
    // Windows refused the foreground (another program has it): ask for attention instead.
    FLASHWINFO flash{sizeof flash, e->window, FLASHW_ALL | FLASHW_TIMERNOFG, 0, 0};
    FlashWindowEx(&flash);
    return std::unexpected(std::string("the system kept the foreground elsewhere"));
  }
  if (e->view) e->view->focus();
  return {};
}

HWND WebWindows::find(const std::string& label) const {
  const Entry* e = entry(label);
  return e ? e->window : nullptr;
}

bool WebWindows::owns(HWND window) const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [window](const Entry& e) { return e.window == window; });
}

void WebWindows::deliver(const std::string& event, const std::string& payload_text) {
  // This walks entries_ directly, so a view must not cause windows to be added or removed while it
  // takes the event.
  for (auto& e : entries_) {
    if (e.view) e.view->deliver(event, payload_text);
  }
}

void WebWindows::deliver_to(const std::string& label, const std::string& event,
                            const std::string& payload_text) {
  for (auto& e : entries_) {
    // An unknown label or a window still without its view drops the event without an error.
    if (e.label == label && e.view) e.view->deliver(event, payload_text);
  }
}

// Each pass removes one entry, through WM_NCDESTROY or through forget below, so the loop ends.
// Marking the entries by_program keeps the last-closed and desktop callbacks quiet.
void WebWindows::destroy_all() {
  while (!entries_.empty()) {
    entries_.back().closing = Closing::by_program;
    HWND window = entries_.back().window;
    if (!DestroyWindow(window)) forget(window);  // not ours to destroy any more: drop it
  }
}

std::vector<std::string> WebWindows::labels() const {
  std::lock_guard lock(labels_mutex_);
  return labels_;
}

// Must follow every change to entries_, or labels would go on giving the old list. The new list is
// built before the lock is taken, which keeps the locked part to one move.
void WebWindows::publish_labels() {
  std::vector<std::string> labels;
  for (const auto& e : entries_) labels.push_back(e.label);
  std::lock_guard lock(labels_mutex_);
  labels_ = std::move(labels);
}

// Safe to call for a window that has no entry: it then does nothing and runs no callback.
void WebWindows::forget(HWND window) {
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [window](const Entry& e) { return e.window == window; });
  if (it == entries_.end()) return;
  const Closing closing = it->closing;
  auto view = std::move(it->view);  // the view goes before its window entry
  // The entry leaves the table before the view is released, so a message handled while the view
  // shuts down finds no entry for this window.
  entries_.erase(it);
  view.reset();
  publish_labels();
  // Both callbacks run last, when the table and the labels no longer hold the window. The first
  // needs a close by the user that empties the table; a window destroyed by others is reported as
  // desktop news even when more remain.
  if (closing == Closing::by_user && entries_.empty() && on_last_closed_) on_last_closed_();
  if (closing == Closing::by_others && on_desktop_news_) on_desktop_news_("a window was destroyed");
}

// e is null when the window has no entry, so each case tests it before use. A case that breaks
// goes on to the default procedure, and one that returns has dealt with the message.
LRESULT WebWindows::handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  Entry* e = entry(window);
  switch (message) {
    case WM_CLOSE:
      if (e) e->closing = Closing::by_user;
      DestroyWindow(window);
      return 0;
    // forget erases the entry, so e must not be used after it; the default procedure below needs
    // only the window handle.
    case WM_NCDESTROY: forget(window); break;
    case WM_SIZE:
      // A minimized window has no useful client area, so the view keeps its last size until the
      // window is restored.
      if (e && e->view && wparam != SIZE_MINIMIZED) {
        RECT client{};
        GetClientRect(window, &client);
        e->view->resize(client);
      }
      if (e && e->poster) keep_poster_on_top(e->poster);
      return 0;
    case WM_PARENTNOTIFY:
      // The runtime adds the view's own window later, on top of its siblings.
      if (e && e->poster && LOWORD(wparam) == WM_CREATE) keep_poster_on_top(e->poster);
      break;
    case WM_GETMINMAXINFO:
      if (e && e->min_inner_size) {
        const UINT dpi = GetDpiForWindow(window);
        const double scale =
            static_cast<double>(dpi ? dpi : USER_DEFAULT_SCREEN_DPI) / USER_DEFAULT_SCREEN_DPI;
        // The minimum is for the client area in logical units, while Windows wants the outer size
        // in pixels. At 144 DPI the scale is 1.5, so 400 by 300 becomes 600 by 450 before the
        // frame is added.
        const RECT outer = outer_for_inner(
            physical(e->min_inner_size->width, scale), physical(e->min_inner_size->height, scale),
            static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)),
            static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)), dpi);
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        info->ptMinTrackSize = {outer.right - outer.left, outer.bottom - outer.top};
        return 0;
      }
      break;
    case WM_DPICHANGED: {
      if (e && e->sizing == Sizing::fixed_pixels) {
        // A wallpaper covers its monitor's pixels whatever the scale; the
        // change may still have moved the desktop around it.
        if (on_desktop_news_) on_desktop_news_("scale changed");
        return 0;
      }
      // Moved to a monitor with another scale: take the size Windows suggests.
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(window, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_MOUSEACTIVATE:
      // The click still reaches the window, but does not activate it.
      if (e && e->activation == Activation::never) return MA_NOACTIVATE;
      break;
    case WM_SETFOCUS:
      // The frame window has no use for the keyboard itself, so the focus moves on to the page.
      if (e && e->view) e->view->focus();
      return 0;
    default: break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT CALLBACK WebWindows::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<WebWindows*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self) return DefWindowProcW(window, message, wparam, lparam);
  // Stays 0 when handle throws, since guarded swallows the exception and the system still needs an
  // answer.
  LRESULT result = 0;
  guarded([&] { result = self->handle(window, message, wparam, lparam); });
  return result;
}

}  // namespace eg::win32
