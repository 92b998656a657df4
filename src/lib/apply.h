// Applying the picker's choice to the desktop.
#pragma once

#include <cstdint>
#include <string>

#include "lib/shell.h"

namespace eg {

// Checks the choice, stores and saves it (ending a user pause) and brings it
// to the wallpaper pages, or has the wallpaper windows made when there are
// none. The first choice ever applied also turns start at login on.
Status apply_wallpaper(Shell& shell, const std::string& sid, const std::string& map,
                       std::uint8_t speed);

// Speeds the wallpaper plays at: 0 plays as 1, more than 8 as 8.
std::uint8_t stored_speed(std::uint8_t speed);

}  // namespace eg
