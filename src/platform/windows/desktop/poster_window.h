// A page's poster on Windows: the PNG decoded with WIC and painted by a child
// window that lies over the web view until the page has drawn.
#pragma once

#include <windows.h>

#include "lib/shell.h"

#include <cstdint>

namespace eg::win32 {

// Why a poster file is not shown; `none` when it is.
enum class PosterRefusal { none, unreadable, too_large, not_png, undecodable, wrong_size };

// The largest poster file taken for a picture of `width` x `height`: what an
// uncompressed PNG of it would take, and room for its chunks.
std::uint64_t largest_poster_file(std::uint32_t width, std::uint32_t height);

struct DecodedPoster {
  HBITMAP bitmap = nullptr;  // top-down 32-bit; the caller owns it
  PosterRefusal refusal = PosterRefusal::none;
};

// Reads the poster file (never through a link or other reparse point) and
// decodes it with the system's own PNG decoder only; other image decoders
// installed on the machine never see it. COM initialised.
DecodedPoster decode_poster(const PosterFile& poster);

// A child of `parent` filling its client area with the poster; null when the
// file is not a PNG of the poster's size or cannot be decoded. UI thread, COM
// initialised.
HWND make_poster_window(HWND parent, const PosterFile& poster);

// Keeps the poster above the web view's own windows (which the runtime adds
// later) and as large as the parent's client area.
void keep_poster_on_top(HWND poster);

}  // namespace eg::win32
