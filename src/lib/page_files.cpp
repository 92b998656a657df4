// Page-file lookup over the packed table and content types by extension.
#include "lib/page_files.h"

#include <array>
#include <utility>

namespace eg {
namespace {

// Finds the packed file for a request path by trying a few spellings of it against the table, and
// separately maps a file name's extension to its content type. Paths are compared byte for byte,
// case included, in a linear scan where the first match wins. The pointer returned points into the
// caller's table and lives only as long as that does.
const PackedFile* exact(PackedFiles files, std::string_view path) {
  for (const auto& file : files) {
    if (file.path == path) return &file;
  }
  return nullptr;
}

// Only the last path segment is searched, so the dot in "/v1.2/readme" does not count. The view
// returned points into `path`.
std::string_view extension_of(std::string_view path) {
  const auto slash = path.rfind('/');
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
}

}  // namespace

const PackedFile* find_page_file(PackedFiles files, std::string_view request_path) {
  std::string path(request_path);
  // Table paths start with a slash. This also leaves `path` non-empty, which back() below needs.
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  if (const auto* file = exact(files, path)) return file;
  // For "en" the tries run "/en", "/en.html", "/en/index.html", then "/index.html".
  if (const auto* file = exact(files, path + ".html")) return file;
  // A folder path that already ends in "/" gets "index.html" without a second slash.
  const auto index = path.back() == '/' ? path + "index.html" : path + "/index.html";
  if (const auto* file = exact(files, index)) return file;
  return exact(files, "/index.html");
}

std::string_view mime_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> types{{
      {"html", "text/html"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"json", "application/json"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"ico", "image/x-icon"},
      {"woff2", "font/woff2"},
      {"woff", "font/woff"},
      {"txt", "text/plain"},
      {"wasm", "application/wasm"},
  }};
  const auto ext = extension_of(path);
  for (const auto& [known, type] : types) {
    // Equal lengths keep known[i] in range below.
    if (ext.size() == known.size()) {
      bool same = true;
      for (std::size_t i = 0; i < ext.size(); ++i) {
        // Only the request's side is lowered, so the table's extensions must be lower case; "PNG"
        // then finds "png".
        const char c = ext[i] >= 'A' && ext[i] <= 'Z' ? char(ext[i] - 'A' + 'a') : ext[i];
        same = same && c == known[i];
      }
      if (same) return type;
    }
  }
  return "application/octet-stream";
}

}  // namespace eg
