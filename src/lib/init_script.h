// Each page's start-up script: the record that tells the page what to show.
#pragma once

#include <string>

#include "lib/settings.h"

namespace eg {

enum class PageMode { wallpaper, picker };
enum class Playback { playing, paused };
// `still`: each round drawn once, whole (the user or the system asks for less motion).
enum class Motion { moving, still };

// The page's own frame cap, which it keeps unless told a lower rate.
inline constexpr int full_frame_rate = 30;

// "window.EG_INIT = " + the start-up record as compact JSON + ";".
// `frame_rate` is written only when it differs from the page's own cap, and
// `still` only when the pages are to be still.
std::string init_script(const Settings& settings, PageMode mode, Playback playback,
                        int frame_rate = full_frame_rate, Motion motion = Motion::moving);

}  // namespace eg
