// COM objects that the runtime calls back: one interface with one Invoke,
// forwarded to a C++ function. Exceptions stop here, never in the runtime.
#pragma once

#include <windows.h>

#include <functional>
#include <type_traits>
#include <utility>

#include "platform/windows/ui_thread.h"

namespace eg::win32 {

template <class Interface, class... Args>
class ComCallback final : public Interface {
 public:
  using Function = std::function<void(Args...)>;
  ComCallback(const GUID& iid, Function function) : iid_(iid), function_(std::move(function)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == iid_) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = InterlockedDecrement(&references_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    guarded([&] { function_(args...); });
    return S_OK;
  }

 private:
  ~ComCallback() = default;
  const GUID iid_;
  Function function_;
  LONG references_ = 1;
};

// A new callback with one reference, which the caller owns.
// The arguments are named, never deduced from the function.
template <class Interface, class... Args>
Interface* make_callback(const GUID& iid,
                         std::type_identity_t<std::function<void(Args...)>> function) {
  return new ComCallback<Interface, Args...>(iid, std::move(function));
}

}  // namespace eg::win32
