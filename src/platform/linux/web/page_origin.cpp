// Building and recognising addresses on the program's origin.
#include "platform/linux/web/page_origin.h"

#include <glib.h>

namespace eg::gtk {

std::string page_uri(std::string_view page) {
  while (!page.empty() && page.front() == '/') page.remove_prefix(1);
  const std::string path(page);
  gchar* escaped = g_uri_escape_string(path.c_str(), "/", FALSE);
  // Appended piecewise: g++ 12 warns falsely on operator+ chains here.
  std::string uri(page_origin);
  uri += '/';
  uri += escaped;
  g_free(escaped);
  return uri;
}

bool is_page_origin(std::string_view uri) {
  if (!uri.starts_with(page_origin)) return false;
  const auto rest = uri.substr(page_origin.size());
  // "emberglow://app.evil/..." or "emberglow://app:8080/" is another origin.
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

}  // namespace eg::gtk
