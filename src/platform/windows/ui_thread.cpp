// The UI thread's message loop and its task queue.
#include "platform/windows/ui_thread.h"

#include <map>

#include "platform/windows/win32_text.h"

namespace eg::win32 {
namespace {

// Runs closures on one thread by way of a hidden message-only window. post queues a closure under
// mutex_ and keeps at most one wake-up message pending; run_loop dispatches it to window_proc,
// where run_queued takes the whole queue and runs it. start must come first, on the thread that
// will run the loop, because a window's messages go to the thread that created it. run_after and
// pump_until stand apart: they use the calling thread's own timers and messages.
constexpr wchar_t class_name[] = L"EMBERGLOW.UiThread";
constexpr UINT run_tasks_message = WM_APP + 1;

Status register_class() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;  // replaced per window through GWLP_WNDPROC below
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = class_name;
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return std::unexpected("RegisterClassEx: " + last_error_description());
  }
  return {};
}

}  // namespace

void run_after(std::uint32_t delay_ms, std::function<void()> task) {
  static std::map<UINT_PTR, std::function<void()>> tasks;
  // With no window given, the system makes up the timer's id, which becomes the key in tasks. The
  // callback runs only when this thread dispatches messages, so the entry stored after SetTimer is
  // in place before it is looked up.
  const UINT_PTR id = SetTimer(nullptr, 0, delay_ms, [](HWND, UINT, UINT_PTR timer, DWORD) {
    // A timer repeats until it is killed, and this task must run once.
    KillTimer(nullptr, timer);
    auto found = tasks.find(timer);
    if (found == tasks.end()) return;
    // Taken out of the map before it runs, so the task may call run_after itself.
    auto due = std::move(found->second);
    tasks.erase(found);
    guarded(due);
  });
  if (id) tasks[id] = std::move(task);
}

void pump_until(const std::function<bool()>& done, std::uint32_t limit_ms) {
  const ULONGLONG until = GetTickCount64() + limit_ms;
  while (!done()) {
    const ULONGLONG now = GetTickCount64();
    if (now >= until) return;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(until - now), QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
}

UiThread::~UiThread() {
  if (window_) DestroyWindow(window_);
}

Status UiThread::start() {
  if (window_) return std::unexpected(std::string("the UI thread has already started"));
  if (auto registered = register_class(); !registered) return registered;
  window_ = CreateWindowExW(0, class_name, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
  if (!window_) return std::unexpected("CreateWindowEx: " + last_error_description());
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&window_proc));
  thread_ = std::this_thread::get_id();
  accepting_ = Accepting::yes;
  return {};
}

Status UiThread::post(std::function<void()> task) {
  if (!task) return std::unexpected(std::string("empty task"));
  std::lock_guard lock(mutex_);
  if (accepting_ == Accepting::no || !window_) {
    return std::unexpected(std::string("the program is ending"));
  }
  // The lock is held until post returns, so run_queued cannot take the task in between and the
  // pop_back below removes this very task.
  queue_.push_back(std::move(task));
  if (wake_posted_) return {};
  if (!PostMessageW(window_, run_tasks_message, 0, 0)) {
    // Nothing will run it: hand the task back as refused rather than keep it unseen.
    queue_.pop_back();
    return std::unexpected("PostMessage: " + last_error_description());
  }
  wake_posted_ = true;
  return {};
}

void UiThread::run_queued() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    // The tasks run without the lock, so they may call post; what they add goes into the next
    // batch, with a wake-up message of its own.
    batch.swap(queue_);
    wake_posted_ = false;
  }
  for (auto& task : batch) {
    if (accepting_ == Accepting::no) return;  // the program ended inside an earlier task
    guarded(task);
  }
}

int UiThread::run_loop() {
  MSG message;
  for (;;) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) return static_cast<int>(message.wParam);
    if (got == -1) return 1;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void UiThread::quit(int code) {
  {
    // Flag and queue change under one lock, so no post can slip a task in between them.
    std::lock_guard lock(mutex_);
    accepting_ = Accepting::no;
    queue_.clear();
  }
  PostQuitMessage(code);
}

LRESULT CALLBACK UiThread::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<UiThread*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self) return DefWindowProcW(window, message, wparam, lparam);
  if (message == run_tasks_message) {
    self->run_queued();
    return 0;
  }
  // Stays false when the handler throws, so the message still gets the default handling.
  bool handled = false;
  if (self->on_message_) guarded([&] { handled = self->on_message_(message, wparam, lparam); });
  return handled ? 0 : DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace eg::win32
