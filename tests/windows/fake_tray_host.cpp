// The recording notification area.
#include "fake_tray_host.h"

namespace eg::test {
namespace {

std::vector<DWORD> recorded;
bool refusing = false;
int refusals = 0;

LRESULT CALLBACK record(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_COPYDATA && lparam && refusing) {
    ++refusals;
    return FALSE;
  }
  if (message == WM_COPYDATA && lparam) {
    // The system names the Shell_NotifyIconW request in dwData.
    recorded.push_back(static_cast<DWORD>(reinterpret_cast<const COPYDATASTRUCT*>(lparam)->dwData));
    return TRUE;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

FakeTrayHost::FakeTrayHost() {
  WNDCLASSEXW info{};
  info.cbSize = sizeof info;
  info.lpfnWndProc = record;
  info.hInstance = GetModuleHandleW(nullptr);
  info.lpszClassName = L"Shell_TrayWnd";
  RegisterClassExW(&info);
  recorded.clear();
  refusing = false;
  refusals = 0;
  window_ = CreateWindowExW(WS_EX_TOOLWINDOW, L"Shell_TrayWnd", L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                            nullptr, GetModuleHandleW(nullptr), nullptr);
  // First in the z-order, so that a search for the notification area meets it first.
  SetWindowPos(window_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

FakeTrayHost::~FakeTrayHost() {
  if (window_) DestroyWindow(window_);
  recorded.clear();
}

const std::vector<DWORD>& FakeTrayHost::requests() const { return recorded; }

void FakeTrayHost::clear() { recorded.clear(); }

void FakeTrayHost::refuse(bool refuse) { refusing = refuse; }

int FakeTrayHost::refused() const { return refusals; }

}  // namespace eg::test
