// The UI thread: one Win32 message loop, a hidden message-only window that
// runs closures posted from any thread, and the guard that keeps C++
// exceptions out of window procedures.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "base/result.h"

namespace eg::win32 {

// Runs `f`, swallowing whatever it throws: the caller is a window procedure
// or another callback that the system calls, where unwinding is undefined.
template <class F>
void guarded(F&& f) noexcept {
  try {
    std::forward<F>(f)();
  } catch (const std::exception& e) {
    OutputDebugStringA(e.what());
  } catch (...) {
    OutputDebugStringA("unknown exception in a window callback");
  }
}

// Runs `task` on this thread after `delay_ms`, through a thread timer: out of
// any callback that is running now. The thread must run a message loop.
void run_after(std::uint32_t delay_ms, std::function<void()> task);

// Handles this thread's messages until `done` holds or `limit_ms` has passed:
// for work that must finish inside one message's handling (the session's end).
void pump_until(const std::function<bool()>& done, std::uint32_t limit_ms);

enum class Accepting { yes, no };

class UiThread {
 public:
  UiThread() = default;
  UiThread(const UiThread&) = delete;
  UiThread& operator=(const UiThread&) = delete;
  ~UiThread();

  // On the thread that will run the loop: makes it the UI thread.
  Status start();
  bool on_ui_thread() const { return thread_ == std::this_thread::get_id(); }

  // Any thread. Queued tasks run in order on the UI thread; once `end` has
  // been called every post is refused, so a task is either run or refused,
  // never silently dropped.
  Status post(std::function<void()> task);

  // Runs the message loop until `quit`; returns the code given to `quit`.
  int run_loop();
  // UI thread: refuse new tasks from now on, drop the queued ones and leave
  // the loop with `code`.
  void quit(int code);
  // UI thread: only refuse new tasks (the program is ending).
  void end() { accepting_ = Accepting::no; }
  bool ending() const { return accepting_ == Accepting::no; }

  HWND window() const { return window_; }
  // UI thread: sees every other message of the hidden window first (system
  // notifications registered for it); true when it handled one.
  void on_message(std::function<bool(UINT message, WPARAM wparam, LPARAM lparam)> handler) {
    on_message_ = std::move(handler);
  }

 private:
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void run_queued();

  std::thread::id thread_;
  HWND window_ = nullptr;
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  bool wake_posted_ = false;  // under mutex_: one wake-up message covers the whole queue
  std::atomic<Accepting> accepting_{Accepting::yes};
  std::function<bool(UINT, WPARAM, LPARAM)> on_message_;
};

}  // namespace eg::win32
