// UTF-16 <-> UTF-8 conversion and error descriptions for the Win32 layer.
#include "platform/windows/win32_text.h"

#include <windows.h>

#include <climits>
#include <cstdio>

namespace eg::win32 {
namespace {

// Converts text in two passes, one call to measure and one to fill a string of that size. The
// strict and lenient UTF-8 conversions share one helper and differ in the flag they pass and in
// how they report failure. Error descriptions take the system's UTF-16 message, trim it and send
// it through the same helper; an empty result leads to a numeric text or nullopt.
std::optional<std::string> wide_to_utf8(std::wstring_view text, DWORD flags) {
  // The API reports a zero length as an error, so empty text is answered here as a success.
  if (text.empty()) return std::string();
  if (text.size() > INT_MAX) return std::nullopt;
  const int units = static_cast<int>(text.size());
  const int bytes =
      WideCharToMultiByte(CP_UTF8, flags, text.data(), units, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return std::nullopt;
  std::string out(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, flags, text.data(), units, out.data(), bytes, nullptr, nullptr);
  return out;
}

// The message without its trailing line break; empty when there is none.
std::string formatted_message(HMODULE module, DWORD code) {
  DWORD flags =
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  // The module's table is then searched before the system's; a null module leaves the system's
  // alone.
  if (module) flags |= FORMAT_MESSAGE_FROM_HMODULE;
  wchar_t* buffer = nullptr;
  const DWORD length =
      FormatMessageW(flags, module, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // On failure the buffer stays null and the view is empty.
  std::wstring_view text(buffer, buffer ? length : 0);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
    text.remove_suffix(1);
  // The view points into the buffer, so the conversion must come before LocalFree.
  std::string message = wide_to_utf8(text, 0).value_or("");
  if (buffer) LocalFree(buffer);
  return message;
}

}  // namespace

std::optional<std::string> to_utf8_strict(std::wstring_view text) {
  // With this flag a lone surrogate makes the measuring call return 0, hence nullopt.
  return wide_to_utf8(text, WC_ERR_INVALID_CHARS);
}

std::string to_utf8(std::wstring_view text) { return wide_to_utf8(text, 0).value_or(""); }

std::wstring to_utf16(std::string_view text) {
  if (text.empty() || text.size() > INT_MAX) return {};
  const int bytes = static_cast<int>(text.size());
  const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), bytes, nullptr, 0);
  if (units <= 0) return {};
  std::wstring out(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), bytes, out.data(), units);
  return out;
}

std::string error_description(unsigned long code) {
  std::string description = formatted_message(nullptr, code);
  if (description.empty()) {
    // Room enough: 0x80004005 gives "error 0x80004005", 16 characters and a terminator.
    char fallback[32];
    // HRESULTs read best in hex, system error codes in decimal.
    std::snprintf(fallback, sizeof fallback, code > 0xFFFF ? "error 0x%08lX" : "error %lu", code);
    description = fallback;
  }
  return description;
}

std::optional<std::string> module_message(const wchar_t* module_name, unsigned long code) {
  // GetModuleHandleW does not load the module; if it is absent, the null handle leaves the
  // system's table.
  std::string message = formatted_message(GetModuleHandleW(module_name), code);
  if (message.empty()) return std::nullopt;
  return message;
}

std::string last_error_description(std::string_view when_unset) {
  // Read first, before another call can overwrite it.
  const DWORD code = GetLastError();
  return code == 0 ? std::string(when_unset) : error_description(code);
}

}  // namespace eg::win32
