// The https-only opener.
#include "platform/windows/url_opener.h"

#include <windows.h>

#include <shellapi.h>

#include "platform/windows/win32_text.h"

namespace eg::win32 {

bool is_openable_url(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  if (url.size() <= scheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    const char c = url[i] >= 'A' && url[i] <= 'Z' ? char(url[i] - 'A' + 'a') : url[i];
    if (c != scheme[i]) return false;
  }
  const char host_start = url[scheme.size()];
  if (host_start == '/' || host_start == '?' || host_start == '#') return false;
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7f || c == '"') return false;
  }
  return true;
}

Status open_url(const std::string& url) {
  if (!is_openable_url(url)) return std::unexpected("not an https address: " + url);
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", to_utf16(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecute reports success as a value above 32.
  if (result <= 32) return std::unexpected("ShellExecute: " + error_description(GetLastError()));
  return {};
}

}  // namespace eg::win32
