// Each page's start-up script: the record that tells the page what to show.
#pragma once

#include <string>

#include "lib/settings.h"

namespace eg {

enum class PageMode { wallpaper, picker };
enum class Playback { playing, paused };

// "window.EG_INIT = " + the start-up record as compact JSON + ";".
std::string init_script(const Settings& settings, PageMode mode, Playback playback);

}  // namespace eg
