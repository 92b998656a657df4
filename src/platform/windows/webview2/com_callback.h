// COM objects that the runtime calls back: one interface with one Invoke,
// forwarded to a C++ function. Exceptions stop here, never in the runtime.
#pragma once

#include <windows.h>

#include <functional>
#include <type_traits>
#include <utility>

#include "platform/windows/ui_thread.h"
#include "platform/windows/webview2/com_object.h"

namespace eg::win32 {

template <class Interface, class... Args>
class ComCallback final : public ComObject<Interface> {
 public:
  using Function = std::function<void(Args...)>;
  ComCallback(const GUID& iid, Function function)
      : ComObject<Interface>(iid), function_(std::move(function)) {}

  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    guarded([&] { function_(args...); });
    return S_OK;
  }

 private:
  ~ComCallback() override = default;
  Function function_;
};

// A new callback with one reference, which the caller owns.
// The arguments are named, never deduced from the function.
template <class Interface, class... Args>
Interface* make_callback(const GUID& iid,
                         std::type_identity_t<std::function<void(Args...)>> function) {
  return new ComCallback<Interface, Args...>(iid, std::move(function));
}

}  // namespace eg::win32
