// COM objects that the runtime calls back: one interface with one Invoke,
// forwarded to a C++ function. Exceptions stop here, never in the runtime.
#pragma once

#include <windows.h>

#include <functional>
#include <utility>

#include "platform/windows/com_object.h"
#include "platform/windows/ui_thread.h"

namespace eg::win32 {

template <class Interface, class First, class Second>
class ComCallback final : public ComObject<Interface> {
 public:
  using Function = std::function<void(First, Second)>;
  ComCallback(const GUID& iid, Function function)
      : ComObject<Interface>(iid), function_(std::move(function)) {}

  HRESULT STDMETHODCALLTYPE Invoke(First first, Second second) override {
    guarded([&] { function_(first, second); });
    return S_OK;
  }

 private:
  ~ComCallback() override = default;
  Function function_;
};

// A new callback with one reference, which the caller owns.
template <class Interface, class First, class Second>
Interface* make_callback(const GUID& iid, std::function<void(First, Second)> function) {
  return new ComCallback<Interface, First, Second>(iid, std::move(function));
}

}  // namespace eg::win32
