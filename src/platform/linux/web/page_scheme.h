// Serves the packed page files to the web views under the program's origin.
#pragma once

#include <webkit2/webkit2.h>

#include "lib/page_files.h"

namespace eg::gtk {

// Registers the scheme on `context` as a secure origin; `files` must outlive it.
void register_page_scheme(WebKitWebContext* context, PackedFiles files);

// The unpacked bytes of a packed file; empty when they cannot be unpacked.
GBytes* unpack_page_file(const PackedFile& file);

}  // namespace eg::gtk
