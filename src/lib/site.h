// The web site the program belongs to: its origin, host and addresses, and
// opening a page of it in the user's browser.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace eg {

class Shell;

// The web site's origin (https://host[:port], no trailing slash) and its bare host.
std::string site_origin();
std::string site_host();

// The host part of an origin: no scheme, no port, no path.
std::string host_of(std::string_view origin);

// The web site's base URL that the tray's "site" item opens.
std::string site_url();

// Opens origin + path in the browser; "bad path" unless the path starts with
// "/" and holds no "//" (so it can never name another host).
Status open_site(Shell& shell, const std::string& path);

}  // namespace eg
