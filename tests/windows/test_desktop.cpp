// Test desktop windows: registered classes, creation in z-order, clean-up.
#include "test_desktop.h"

#include <algorithm>
#include <set>

namespace eg::test {
namespace {

// Both messages are noted before DefWindowProcW sees them, so the lists hold what was asked for.
// The WINDOWPOS is copied because `lparam` points to the sender's structure, which is valid only
// during the message.
LRESULT CALLBACK record_worker_requests(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == 0x052C) worker_requests().push_back({window, message, wparam, lparam});
  if (message == WM_WINDOWPOSCHANGING)
    placements().push_back(*reinterpret_cast<const WINDOWPOS*>(lparam));
  return DefWindowProcW(window, message, wparam, lparam);
}

// A class stays registered until the process ends, so the set outlives each TestDesktop. After any
// other failure the name is not stored, and the next call tries again.
void register_class(const std::wstring& name) {
  static std::set<std::wstring> registered;
  if (registered.contains(name)) return;
  WNDCLASSEXW info{};
  info.cbSize = sizeof info;
  info.lpfnWndProc = record_worker_requests;
  info.hInstance = GetModuleHandleW(nullptr);
  info.lpszClassName = name.c_str();
  if (RegisterClassExW(&info) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS)
    registered.insert(name);
}

}  // namespace

// A window procedure gets no test object, so the list is a static shared by all TestDesktop
// objects; two alive at once would clear each other's entries.
std::vector<ReceivedMessage>& worker_requests() {
  static std::vector<ReceivedMessage> messages;
  return messages;
}

std::vector<WINDOWPOS>& placements() {
  static std::vector<WINDOWPOS> requests;
  return requests;
}

RECT primary_monitor() {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
  return info.rcMonitor;
}

TestDesktop::TestDesktop() {
  worker_requests().clear();
  placements().clear();
}

TestDesktop::~TestDesktop() {
  // Newest first, so children go before the parents they were created in. IsWindow skips handles
  // that a test has already destroyed.
  for (auto it = windows_.rbegin(); it != windows_.rend(); ++it)
    if (IsWindow(*it)) DestroyWindow(*it);
  worker_requests().clear();
  placements().clear();
}

HWND TestDesktop::create(const std::wstring& class_name, DWORD style, RECT rect, HWND parent,
                         DWORD ex_style) {
  register_class(class_name);
  // The rectangle holds edges but the call wants a size: {100, 50, 420, 250} gives a 320 by 200
  // window at (100, 50).
  HWND window = CreateWindowExW(ex_style, class_name.c_str(), class_name.c_str(), style, rect.left,
                                rect.top, rect.right - rect.left, rect.bottom - rect.top, parent,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
  if (window) windows_.push_back(window);
  return window;
}

HWND TestDesktop::top_level(const std::wstring& class_name, RECT rect) {
  HWND window = create(class_name, WS_POPUP, rect, nullptr);
  // The desktop's own windows are shown, as on a real desktop.
  const bool shown = class_name == L"Progman" || class_name == L"WorkerW";
  // Each new window goes above the earlier ones, so creating A and then B enumerates as B, A. This
  // call also sends WM_WINDOWPOSCHANGING and so adds to placements(); clear that list before
  // counting later moves.
  SetWindowPos(window, HWND_TOP, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | (shown ? SWP_SHOWWINDOW : 0));
  return window;
}

HWND TestDesktop::child(HWND parent, const std::wstring& class_name) {
  return create(class_name, WS_CHILD | WS_VISIBLE, {0, 0, 100, 100}, parent);
}

HWND TestDesktop::foreground(const std::wstring& class_name, RECT rect) {
  return foreground(class_name, rect, WS_POPUP, 0);
}

HWND TestDesktop::foreground(const std::wstring& class_name, RECT rect, DWORD style,
                             DWORD ex_style) {
  HWND window = create(class_name, style | WS_VISIBLE, rect, nullptr, ex_style);
  SetForegroundWindow(window);
  return window;
}

HWND TestDesktop::wallpaper(RECT rect) {
  return create(L"EgTestWallpaper", WS_POPUP, rect, nullptr);
}

std::vector<HWND> TestDesktop::enumeration_order() const {
  struct Walk {
    const std::vector<HWND>* ours;
    std::vector<HWND> order;
  } walk{&windows_, {}};
  // EnumWindows visits top-level windows only, so entries of `windows_` made by child() do not
  // appear. The callback captures nothing and gets its state through LPARAM.
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* w = reinterpret_cast<Walk*>(data);
        if (std::find(w->ours->begin(), w->ours->end(), window) != w->ours->end())
          w->order.push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&walk));
  return walk.order;
}

// GetParent would return the owner of a popup; GA_PARENT gives the real parent, which is the
// desktop window for a top-level one.
HWND parent_of(HWND window) { return GetAncestor(window, GA_PARENT); }

std::vector<HWND> children_top_down(HWND parent) {
  std::vector<HWND> children;
  for (HWND w = GetWindow(parent, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT))
    children.push_back(w);
  return children;
}

RECT rect_in_parent(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  // The rectangle is converted as two points, from screen to the parent's client area: with that
  // area at (100, 50), a corner at (110, 70) becomes (10, 20).
  MapWindowPoints(HWND_DESKTOP, parent_of(window), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

bool has_visible_style(HWND window) {
  // Reads the window's own style bit, because IsWindowVisible also answers false when a parent is
  // hidden.
  return (GetWindowLongPtrW(window, GWL_STYLE) & WS_VISIBLE) != 0;
}

}  // namespace eg::test
