// Real windows that stand in for the desktop shell's own in the Win32 tests
// (Wine has no program manager), and a wallpaper window to attach.
#pragma once

#include <windows.h>

#include <ostream>
#include <string>
#include <vector>

// Rectangles compare and print in test expectations (found by lookup from
// GoogleTest and std, hence at global scope).
inline bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline std::ostream& operator<<(std::ostream& out, const RECT& r) {
  return out << "(" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom << ")";
}

namespace eg::test {

// A message that one of the test's windows received.
struct ReceivedMessage {
  HWND window;
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
};

// Every 0x052C message the test's windows received since the last clear.
std::vector<ReceivedMessage>& worker_requests();

// Every position change the test's windows were asked for (WM_WINDOWPOSCHANGING).
std::vector<WINDOWPOS>& placements();

inline RECT virtual_screen() {
  const int left = GetSystemMetrics(SM_XVIRTUALSCREEN);
  const int top = GetSystemMetrics(SM_YVIRTUALSCREEN);
  return {left, top, left + GetSystemMetrics(SM_CXVIRTUALSCREEN),
          top + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

RECT primary_monitor();

// The windows one test builds; all destroyed with it.
class TestDesktop {
 public:
  TestDesktop();
  ~TestDesktop();
  TestDesktop(const TestDesktop&) = delete;
  TestDesktop& operator=(const TestDesktop&) = delete;

  // A top-level window of `class_name` over `rect`, put on top of the z-order
  // (so it comes first in EnumWindows' order); shown for the desktop's own
  // classes (Progman, WorkerW), hidden for others.
  HWND top_level(const std::wstring& class_name, RECT rect = virtual_screen());
  HWND child(HWND parent, const std::wstring& class_name);
  // A visible borderless application window over `rect`, brought to the foreground.
  HWND foreground(const std::wstring& class_name, RECT rect);
  // The same with the given styles (WS_VISIBLE is added).
  HWND foreground(const std::wstring& class_name, RECT rect, DWORD style, DWORD ex_style);
  // A hidden borderless top-level window, as the shell builds a wallpaper window.
  HWND wallpaper(RECT rect = {0, 0, 320, 200});

  // The test's top-level windows in EnumWindows' order.
  std::vector<HWND> enumeration_order() const;

 private:
  HWND create(const std::wstring& class_name, DWORD style, RECT rect, HWND parent,
              DWORD ex_style = 0);
  std::vector<HWND> windows_;
};

// Helpers to read a window's state back.
HWND parent_of(HWND window);
// `parent`'s children from the top of their z-order down.
std::vector<HWND> children_top_down(HWND parent);
RECT rect_in_parent(HWND window);
bool has_visible_style(HWND window);

}  // namespace eg::test
