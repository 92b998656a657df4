// The GTK thread: handing closures to it from any thread, and keeping C++
// exceptions from unwinding through GLib's C frames.
#pragma once

#include <exception>
#include <functional>
#include <thread>

#include <utility>

#include <glib-object.h>
#include <glib.h>

namespace eg::gtk {

// Records the calling thread as the one that runs the GTK main loop.
void set_ui_thread();
bool on_ui_thread();

// Runs `f`, swallowing whatever it throws: the caller is a GLib callback.
template <class F>
void guarded(const char* where, F&& f) noexcept {
  try {
    std::forward<F>(f)();
  } catch (const std::exception& e) {
    g_debug("%s: %s", where, e.what());
  } catch (...) {
    g_debug("%s: unknown exception", where);
  }
}

// Queues `task` on the GTK main loop; returns at once, also on the GTK thread.
void run_later(std::function<void()> task);

// Owns one reference to a GObject-style object.
template <class T>
class Ref {
 public:
  Ref() = default;
  explicit Ref(T* adopted) : ptr_(adopted) {}
  Ref(const Ref& other) : ptr_(other.ptr_ ? static_cast<T*>(g_object_ref(other.ptr_)) : nullptr) {}
  Ref(Ref&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  Ref& operator=(Ref other) noexcept {
    std::swap(ptr_, other.ptr_);
    return *this;
  }
  ~Ref() {
    if (ptr_) g_object_unref(ptr_);
  }
  T* get() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }

 private:
  T* ptr_ = nullptr;
};

}  // namespace eg::gtk
