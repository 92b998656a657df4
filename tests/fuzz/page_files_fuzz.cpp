// The page-file lookup: any request path finds a file of the table (the root
// page at worst), never reads outside it.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lib/page_files.h"

namespace {

const unsigned char bytes[] = {'x'};
const eg::PackedFile files[] = {
    {"/index.html", bytes, 1},      {"/en/wall.html", bytes, 1}, {"/en/index.html", bytes, 1},
    {"/wall.js", bytes, 1},         {"/img/mark.svg", bytes, 1}, {"/fonts/a b.woff2", bytes, 1},
    {"/zh-tw/wall.html", bytes, 1},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  const eg::PackedFile* found = eg::find_page_file(files, path);
  if (!found || found < std::begin(files) || found >= std::end(files)) std::abort();
  (void)eg::mime_type_for(found->path);
  (void)eg::mime_type_for(path);
  return 0;
}
