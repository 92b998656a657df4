// Text at the Win32 boundary: UTF-16 <-> UTF-8 and the system's description
// of an error code.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace eg::win32 {

// nullopt when `text` is not well-formed UTF-16 (a lone surrogate).
std::optional<std::string> to_utf8_strict(std::wstring_view text);

// Ill-formed units become U+FFFD.
std::string to_utf8(std::wstring_view text);

// Ill-formed UTF-8 becomes U+FFFD.
std::wstring to_utf16(std::string_view text);

// FormatMessageW's description of a system error code (or an HRESULT), in
// UTF-8 without the trailing line break; "error <code>" when it has none.
std::string error_description(unsigned long code);

// The message of a loaded module's own table (winhttp.dll's codes are not in
// the system's), else the system's; nullopt when neither has one.
std::optional<std::string> module_message(const wchar_t* module_name, unsigned long code);

// The description of GetLastError(), or `when_unset` when it is zero: a few
// calls report failure without setting a code, and "The operation completed
// successfully" would then be a lie.
std::string last_error_description(std::string_view when_unset = "unknown error");

}  // namespace eg::win32
