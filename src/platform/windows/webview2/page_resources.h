// The page files packed into the executable as RCDATA resources, stored as
// they are: the program serves them straight from its mapped image.
#pragma once

#include <windows.h>

#include <span>
#include <string_view>
#include <vector>

#include "lib/page_files.h"

namespace eg::win32 {

// One packed file: its request path and its resource id.
struct PageResource {
  std::string_view path;
  int id;
};

// Defined by the source the build generates next to the program's .rc file.
std::span<const PageResource> page_resource_table();

// The table as packed files in `module`'s resources (pointers into its image,
// no copies); a file whose resource is missing is left out.
std::vector<PackedFile> load_page_files(HMODULE module);

// The same for this executable, read once.
PackedFiles packed_pages();

}  // namespace eg::win32
