// GDK's X11 backend without Xlib's macros that clash with ordinary C++ names
// (Status, Bool, None...): include this instead of <gdk/gdkx.h>.
#pragma once

#include <gdk/gdkx.h>

#undef Status
#undef Bool
#undef None
#undef True
#undef False
#undef Success
#undef Always
