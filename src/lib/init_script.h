// Each page's start-up script: the record that tells the page what to show.
#pragma once

#include <string>

#include "lib/settings.h"

namespace eg {

enum class PageMode { wallpaper, picker };
enum class Playback { playing, paused };

// The page's own frame cap, which it keeps unless told a lower rate.
inline constexpr int full_frame_rate = 30;

// "window.EG_INIT = " + the start-up record as compact JSON + ";".
// `frame_rate` is written only when it differs from the page's own cap.
std::string init_script(const Settings& settings, PageMode mode, Playback playback,
                        int frame_rate = full_frame_rate);

}  // namespace eg
