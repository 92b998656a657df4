// The settings (picker) window: at most one, found by its label.
#pragma once

#include "lib/shell.h"

namespace eg {

inline constexpr const char* settings_label = "settings";

// Brings the window forward when it exists, else makes it from the current
// settings. Failures are dropped: the next call tries again. UI thread.
void show_settings_window(Shell& shell);

}  // namespace eg
