// The program's own origin: the custom URI scheme its packed pages live under.
#pragma once

#include <string>
#include <string_view>

namespace eg::gtk {

inline constexpr std::string_view page_scheme = "emberglow";
inline constexpr std::string_view page_origin = "emberglow://app";

// The address of a packed page path ("en/wall.html"), with characters that
// would change the address (such as '?' or '#') escaped.
std::string page_uri(std::string_view page);

// True for an address on the program's origin (not a look-alike host).
bool is_page_origin(std::string_view uri);

}  // namespace eg::gtk
