// What the build packs into a program: the page files and the application icon.
#pragma once

#include <span>

#include "lib/page_files.h"

namespace eg {

struct PackedAssets {
  PackedFiles pages;                    // Brotli-compressed, by request path
  std::span<const unsigned char> icon;  // PNG bytes; empty when the build had none
};

// Defined by the source that pack_pages generates for each program.
PackedAssets packed_assets();

}  // namespace eg
