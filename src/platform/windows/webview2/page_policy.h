// The content policy a packed page declares for itself, so that the host can
// send it as a response header too.
#pragma once

#include <optional>
#include <span>
#include <string>

namespace eg::win32 {

// The content of the page's first <meta http-equiv="Content-Security-Policy">
// (names in any case, attributes in either order, double or single quotes);
// nothing when there is none, or when the value could not stand in a header
// (a line break or another control character, an entity).
std::optional<std::string> content_policy_of(std::span<const unsigned char> html);

}  // namespace eg::win32
