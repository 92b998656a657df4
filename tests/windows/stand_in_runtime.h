// The stand-in web runtime registered in the test prefix the way an installed
// runtime is: its version under Clients, its folder under ClientState, both in
// the 32-bit registry view. Tests that build with it define EG_STANDIN_RUNTIME
// (the folder that holds EBWebView\x64\EmbeddedBrowserWebView.dll).
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/windows/win32_text.h"

namespace eg::test {

inline std::wstring runtime_update_key(const wchar_t* kind) {
  return std::wstring(L"SOFTWARE\\Microsoft\\EdgeUpdate\\") + kind +
         L"\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
}

inline void set_registry_text(const std::wstring& key, const wchar_t* name,
                              const std::wstring& value, HKEY root) {
  HKEY opened = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY,
                            nullptr, &opened, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(opened, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(opened);
}

// Registers the stand-in (or `folder`) as an installed runtime, machine-wide or per user.
inline void register_runtime(HKEY root,
                             const std::wstring& folder = win32::to_utf16(EG_STANDIN_RUNTIME),
                             const wchar_t* version = L"120.0.2210.91") {
  set_registry_text(runtime_update_key(L"Clients"), L"pv", version, root);
  set_registry_text(runtime_update_key(L"ClientState"), L"EBWebView", folder, root);
}

inline void remove_runtime() {
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    for (const wchar_t* kind : {L"Clients", L"ClientState"})
      RegDeleteKeyExW(root, runtime_update_key(kind).c_str(), KEY_WOW64_32KEY, 0);
  }
}

}  // namespace eg::test
