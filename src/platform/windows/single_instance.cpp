// The session-wide instance mutex and the hand-over window.
#include "platform/windows/single_instance.h"

#include "platform/windows/ui_thread.h"
#include "platform/windows/win32_text.h"

namespace eg::win32 {
namespace {

// The first instance may still be building its window when a second launch
// comes (two quick starts): wait this long for it, in small steps.
constexpr DWORD find_attempts = 50;
constexpr DWORD find_step_ms = 100;
constexpr UINT send_timeout_ms = 5000;

// Blocks the calling thread for up to 50 x 100 ms, about 5 s, before it gives up with null.
HWND find_first_instance(const std::wstring& class_name) {
  for (DWORD attempt = 0; attempt < find_attempts; ++attempt) {
    if (HWND window = FindWindowW(class_name.c_str(), nullptr)) return window;
    Sleep(find_step_ms);
  }
  return nullptr;
}

// "Local\": one instance per logon session, as fast user switching expects.
std::wstring instance_mutex_name(const std::string& identifier) {
  return L"Local\\" + to_utf16(identifier) + L".instance";
}

bool first_instance_runs(const std::string& identifier) {
  // Opened, not created: creating it here would make a launch at the same moment believe that an
  // instance runs. The handle is closed at once because an open handle keeps the name alive.
  HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, instance_mutex_name(identifier).c_str());
  if (!mutex) return false;
  CloseHandle(mutex);
  return true;
}

Status send_hand_over(HWND first, const HandOver& handover) {
  const std::string text = hand_over_text(handover);
  COPYDATASTRUCT data{};
  data.dwData = handover_tag;
  // The length goes without a terminating null; receive() takes exactly cbData bytes. The text
  // must live until the send returns, as lpData points into it.
  data.cbData = static_cast<DWORD>(text.size());
  data.lpData = const_cast<char*>(text.data());
  DWORD_PTR answer = 0;
  // Zero means that no answer came: the wait ran out, the window hangs or it is gone. SMTO_BLOCK
  // keeps this thread from handling other sent messages while it waits.
  if (!SendMessageTimeoutW(first, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                           SMTO_ABORTIFHUNG | SMTO_BLOCK, send_timeout_ms, &answer)) {
    return std::unexpected(std::string("the running instance does not answer"));
  }
  // window_proc answers TRUE only once the hand-over is parsed and its handler is queued, so
  // success here does not mean that the handler has run.
  if (answer != TRUE)
    return std::unexpected(std::string("the running instance refused the hand-over"));
  return {};
}

Status hand_over_to_first(const std::wstring& class_name, const HandOver& handover) {
  HWND first = find_first_instance(class_name);
  if (!first) return std::unexpected(std::string("the running instance has no window"));
  DWORD pid = 0;
  GetWindowThreadProcessId(first, &pid);
  // The settings window it brings forward may take the foreground from us.
  if (pid) AllowSetForegroundWindow(pid);
  return send_hand_over(first, handover);
}

// The first instance's process, opened before it is asked to end so that its
// end cannot be missed; null when its window is gone.
HANDLE open_first_process(HWND first) {
  DWORD pid = 0;
  GetWindowThreadProcessId(first, &pid);
  return pid ? OpenProcess(SYNCHRONIZE, FALSE, pid) : nullptr;
}

}  // namespace

std::wstring instance_window_class(std::string_view identifier) {
  return to_utf16(identifier) + L".Instance";
}

SingleInstance::~SingleInstance() {
  // DestroyWindow works only on the thread that made the window, so the object must end on the UI
  // thread. The mutex goes last: while the window can be found, the name is still held.
  if (window_) DestroyWindow(window_);
  if (mutex_) CloseHandle(mutex_);
}

Result<SingleInstance::Role> SingleInstance::acquire(const std::string& identifier,
                                                     const HandOver& handover) {
  class_name_ = instance_window_class(identifier);
  // The mutex is never owned or waited for; that its name exists is the whole signal.
  mutex_ = CreateMutexW(nullptr, FALSE, instance_mutex_name(identifier).c_str());
  if (!mutex_) return std::unexpected("CreateMutex: " + last_error_description());
  // CreateMutexW returns a valid handle for an existing mutex too, and only the last error tells
  // the cases apart. It must be read before another call overwrites it.
  if (GetLastError() != ERROR_ALREADY_EXISTS) return Role::first;
  // Kept open, this handle would hold the name after the first instance ends, and later launches
  // would look for a window that is gone. The null also makes listen() refuse.
  CloseHandle(mutex_);
  mutex_ = nullptr;
  if (auto status = hand_over_to_first(class_name_, handover); !status) {
    return std::unexpected(status.error());
  }
  return Role::handed_over;
}

Status end_first_instance(const std::string& identifier, HandOver handover, DWORD wait_ms) {
  if (!first_instance_runs(identifier)) return {};
  HWND first = find_first_instance(instance_window_class(identifier));
  // It may have ended while we looked.
  if (!first) {
    if (!first_instance_runs(identifier)) return {};
    return std::unexpected(std::string("the running instance has no window"));
  }
  HANDLE process = open_first_process(first);
  if (!process) return std::unexpected("OpenProcess: " + last_error_description());
  // Only the request changes; the rest of the caller's hand-over goes along in this function's own
  // copy.
  handover.request = HandOverRequest::quit;
  Status status = send_hand_over(first, handover);
  // Waits only after the request was accepted; a refusal is returned at once. The message counts
  // whole seconds, so 1500 ms reads as "1 s".
  if (status && WaitForSingleObject(process, wait_ms) != WAIT_OBJECT_0) {
    status = std::unexpected("the running instance did not end within " +
                             std::to_string(wait_ms / 1000) + " s");
  }
  CloseHandle(process);
  return status;
}

Status SingleInstance::listen(std::function<Status(std::function<void()>)> post, Handler handler) {
  if (!mutex_) return std::unexpected(std::string("not the first instance"));
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  // The class starts with the default procedure, so messages sent during creation never reach
  // window_proc before its object pointer is stored.
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = class_name_.c_str();
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return std::unexpected("RegisterClassEx: " + last_error_description());
  }
  // Top-level (FindWindow does not see message-only windows), never shown.
  window_ = CreateWindowExW(WS_EX_TOOLWINDOW, class_name_.c_str(), L"", WS_POPUP, 0, 0, 0, 0,
                            nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!window_) return std::unexpected("CreateWindowEx: " + last_error_description());
  post_ = std::move(post);
  handler_ = std::move(handler);
  // The pointer is stored before the procedure is swapped in, and after post_ and handler_ are
  // set, so the first hand-over finds all it needs. The window keeps this address, so the object
  // must stay where it is.
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&window_proc));
  return {};
}

bool SingleInstance::receive(const COPYDATASTRUCT& data) {
  // Tag and size are checked before the text is read: 65536 bytes still pass, 65537 do not.
  if (data.dwData != handover_tag || data.cbData > handover_limit) return false;
  if (data.cbData > 0 && !data.lpData) return false;
  auto handover = parse_hand_over(
      {static_cast<const char*>(data.lpData), static_cast<std::size_t>(data.cbData)});
  if (!handover || !handler_) return false;
  // The sender waits for the answer: run the handler after it, not inside it.
  return post_([handler = handler_, handover = std::move(*handover)]() mutable {
           handler(std::move(handover));
         })
      .has_value();
}

LRESULT CALLBACK SingleInstance::window_proc(HWND window, UINT message, WPARAM wparam,
                                             LPARAM lparam) {
  auto* self = reinterpret_cast<SingleInstance*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message != WM_COPYDATA || !self || !lparam) {
    return DefWindowProcW(window, message, wparam, lparam);
  }
  // Stays false unless receive() finishes, so a hand-over that breaks off is answered as refused.
  bool taken = false;
  guarded([&] { taken = self->receive(*reinterpret_cast<const COPYDATASTRUCT*>(lparam)); });
  return taken ? TRUE : FALSE;
}

}  // namespace eg::win32
