// Site origin and host, and opening site pages.
#include "lib/site.h"

#include "lib/shell.h"

namespace eg {

std::string site_origin() { return EMBERGLOW_SITE_ORIGIN; }

std::string site_host() { return host_of(site_origin()); }

std::string host_of(std::string_view origin) {
  if (auto scheme_end = origin.find("://"); scheme_end != std::string_view::npos) {
    origin.remove_prefix(scheme_end + 3);
  }
  // The path, query or fragment goes first, so that a colon in it cannot be taken for the port's:
  // "host:8443/a:b" becomes "host:8443", then "host".
  origin = origin.substr(0, origin.find_first_of("/?#"));
  // This must precede the cut at the first colon, which would split the address: "[::1]:8443"
  // gives "[::1]". Without a closing bracket the rest is returned whole.
  if (origin.starts_with('[')) {  // IPv6 literal keeps its brackets
    const auto close = origin.find(']');
    return std::string(close == std::string_view::npos ? origin : origin.substr(0, close + 1));
  }
  return std::string(origin.substr(0, origin.find(':')));
}

std::string site_url() { return site_origin() + "/"; }

Status open_site(Shell& shell, const std::string& path) {
  if (path.empty() || path.front() != '/' || path.find("//") != std::string::npos) {
    return std::unexpected(std::string("bad path"));
  }
  return shell.open_url(site_origin() + path);
}

}  // namespace eg
