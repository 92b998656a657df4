// The page files packed into the program: how a request path finds its file,
// and the content type each file is served with.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace eg {

// One packed file: its request path ("/en/wall.html"), its bytes as stored
// (compressed or not, the shell knows), and its size once unpacked.
struct PackedFile {
  std::string_view path;
  std::span<const unsigned char> stored;
  std::size_t size = 0;
};

using PackedFiles = std::span<const PackedFile>;

// The file for a request path, trying the path itself, then with ".html",
// then "/index.html" appended, and finally the root page "/index.html";
// nullptr only when the table has no root page either.
const PackedFile* find_page_file(PackedFiles files, std::string_view request_path);

// The content type for a file name, by its extension.
std::string_view mime_type_for(std::string_view path);

}  // namespace eg
