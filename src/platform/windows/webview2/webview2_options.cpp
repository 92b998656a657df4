// Our environment options object: fixed values the runtime reads once.
#include "platform/windows/webview2/webview2_options.h"

#include <objbase.h>

#include <cstring>
#include <string>

#include "platform/windows/webview2/com_object.h"

namespace eg::win32 {
namespace {

// A copy the runtime frees with CoTaskMemFree.
HRESULT hand_out(const std::wstring& text, LPWSTR* out) {
  if (!out) return E_POINTER;
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (!*out) return E_OUTOFMEMORY;
  std::memcpy(*out, text.c_str(), bytes);
  return S_OK;
}

// The getters hand out fresh copies, so a caller may free what it got without touching the strings
// kept here; the text setters replace those strings.
class Options final : public ComObject<wv2::EnvironmentOptions> {
 public:
  Options() : ComObject(wv2::iid_environment_options) {}

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* out) override {
    return hand_out(arguments_, out);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    // A std::wstring cannot be assigned from a null pointer, so null is stored as empty text,
    // which also drops the default arguments.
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
    // Accepted but not kept: the getter goes on answering FALSE.
    return S_OK;
  }

 private:
  ~Options() override = default;
  // In force until the setter replaces the whole text; nothing is appended.
  std::wstring arguments_ = browser_arguments;
  std::wstring language_;
  std::wstring version_ = oldest_runtime_version;
};

}  // namespace

wv2::EnvironmentOptions* make_environment_options() { return new Options; }

}  // namespace eg::win32
