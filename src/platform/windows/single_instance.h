// One instance per user session: the first process owns a named mutex in the
// session's namespace and a hidden window; a later launch hands it its
// command line and working folder (the shared hand-over text) by WM_COPYDATA
// and ends.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "lib/hand_over.h"

namespace eg::win32 {

// The WM_COPYDATA tag of a hand-over; other tags are not ours.
inline constexpr ULONG_PTR handover_tag = 0x45474831;  // "EGH1"
// Larger messages are not hand-overs of ours.
inline constexpr std::size_t handover_limit = 64 * 1024;

class SingleInstance {
 public:
  enum class Role { first, handed_over };
  using Handler = std::function<void(HandOver)>;

  SingleInstance() = default;
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;
  ~SingleInstance();

  // Becomes the first instance for `identifier`, or hands `handover` to it
  // (letting it take the foreground). Errors: the mutex cannot be made, or
  // the running instance does not take the hand-over.
  Result<Role> acquire(const std::string& identifier, const HandOver& handover);

  // First instance, UI thread: makes the window that later launches find and
  // sends their hand-overs to `handler`, after the message has been answered.
  Status listen(std::function<Status(std::function<void()>)> post, Handler handler);

  HWND window() const { return window_; }

 private:
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  bool receive(const COPYDATASTRUCT& data);

  std::wstring class_name_;
  HANDLE mutex_ = nullptr;
  HWND window_ = nullptr;
  std::function<Status(std::function<void()>)> post_;
  Handler handler_;
};

// The class name of the first instance's window for `identifier`.
std::wstring instance_window_class(std::string_view identifier);

// The argument that makes a launch end the running instance instead of
// handing over to it (the uninstaller's way to stop the program).
inline constexpr std::string_view quit_argument = "--quit";

// Asks the first instance for `identifier`, when one runs, to quit (a hand-over
// of `handover` as a quit request) and waits up to `wait_ms` for its process to
// end. Succeeds as well when none runs. Errors: it does not take the request
// or does not end in time.
Status end_first_instance(const std::string& identifier, HandOver handover, DWORD wait_ms);

}  // namespace eg::win32
