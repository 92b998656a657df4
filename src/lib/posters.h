// Posters: a picture of each wallpaper page's last look, kept in the cache
// one per monitor size and shown by a new wallpaper window until its page has
// drawn its first live frame, so a login shows the wallpaper at once.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "lib/shell.h"

namespace eg {

// <cache>/posters/<width>x<height>.png
std::filesystem::path poster_path(const std::filesystem::path& cache, const Rect& monitor);

// The poster a window over `monitor` may show, when one is kept.
std::optional<PosterFile> poster_for(const Shell& shell, const Rect& monitor);

// The page of window `label` drew its first live frame: its poster goes, and
// from now on its picture is worth keeping. UI thread.
void page_drawn(Shell& shell, const std::string& label);

// Forgets which pages have drawn: their windows are being made anew. Any thread.
void forget_drawn_pages(Shell& shell);

// Takes a picture of every wallpaper page that has drawn and was not taken in
// the last minute, and keeps it, off the UI thread. `done` runs on the UI
// thread once every picture is kept or given up. UI thread.
void take_posters(Shell& shell, std::function<void()> done = {});

}  // namespace eg
