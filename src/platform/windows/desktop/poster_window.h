// A page's poster on Windows: the PNG decoded with WIC and painted by a child
// window that lies over the web view until the page has drawn.
#pragma once

#include <windows.h>

#include "lib/shell.h"

namespace eg::win32 {

// A child of `parent` filling its client area with the poster; null when the
// file is not a PNG of the poster's size or cannot be decoded. UI thread, COM
// initialised.
HWND make_poster_window(HWND parent, const PosterFile& poster);

// Keeps the poster above the web view's own windows (which the runtime adds
// later) and as large as the parent's client area.
void keep_poster_on_top(HWND poster);

}  // namespace eg::win32
