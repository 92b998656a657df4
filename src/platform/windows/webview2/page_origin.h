// The program's own origin on Windows: the secure address its packed pages
// are served under, from memory. The host name ends in ".invalid", a name
// that never resolves, so a request that escaped the host could reach nobody.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace eg::win32 {

inline constexpr std::wstring_view page_origin = L"https://emberglow.invalid";

// The address of a packed page path ("en/wall.html"); characters outside
// the unreserved set and "/" are percent-escaped.
std::wstring page_uri(std::string_view page);

// True for an address on the program's origin (not a look-alike host).
bool is_page_origin(std::wstring_view uri);

// The decoded path of an address on the origin, without query or fragment;
// nothing for other origins and for paths that do not decode to UTF-8
// without NUL characters.
std::optional<std::string> page_request_path(std::wstring_view uri);

}  // namespace eg::win32
