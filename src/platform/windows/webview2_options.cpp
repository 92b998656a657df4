// Our environment options object: fixed values the runtime reads once.
#include "platform/windows/webview2_options.h"

#include <objbase.h>

#include <cstring>
#include <string>

namespace eg::win32 {
namespace {

// A copy the runtime frees with CoTaskMemFree.
HRESULT hand_out(const std::wstring& text, LPWSTR* out) {
  if (!out) return E_POINTER;
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (!*out) return E_OUTOFMEMORY;
  // c_str() ends in a terminator, so copying size() + 1 units brings it along.
  std::memcpy(*out, text.c_str(), bytes);
  return S_OK;
}

// Carries its own reference count: it starts at one for the creator, QueryInterface and AddRef add
// to it, and the Release that brings it to zero deletes the object.
class Options final : public wv2::EnvironmentOptions {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    // Both ids get the same pointer, and with it a reference the caller must release; any other id
    // gets null and E_NOINTERFACE.
    if (iid == IID_IUnknown || iid == wv2::iid_environment_options) {
      *out = static_cast<wv2::EnvironmentOptions*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Interlocked, so that references taken and dropped on different threads do not lose a count.
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
  ULONG STDMETHODCALLTYPE Release() override {
    // Kept in a local because the member is gone once the object has deleted itself.
    const LONG left = InterlockedDecrement(&references_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* out) override {
    return hand_out(arguments_, out);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    arguments_ = value ? value : L"";
    return S_OK;
  }
  // Empty: the runtime follows the user's language.
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* out) override { return hand_out(language_, out); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
    language_ = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* out) override {
    return hand_out(version_, out);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    version_ = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* out) override {
    if (!out) return E_POINTER;
    *out = FALSE;  // the page never signs in anywhere
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override {
    // Reports success but stores nothing, so the getter's answer stays FALSE.
    return S_OK;
  }

 private:
  // Private, so outside code cannot delete the object past its count. Release deletes through the
  // final type itself, so no virtual destructor is needed.
  ~Options() = default;
  LONG references_ = 1;
  std::wstring arguments_ = browser_arguments;
  std::wstring language_;
  std::wstring version_ = oldest_runtime_version;
};

}  // namespace

wv2::EnvironmentOptions* make_environment_options() { return new Options; }

}  // namespace eg::win32
