// GLib's error reports as text.
#pragma once

#include <string>

#include <glib.h>

namespace eg::gtk {

// The error's message (or `fallback` when there is none); frees the error.
inline std::string take_error(GError*& error, const std::string& fallback) {
  std::string text = error && error->message ? error->message : fallback;
  g_clear_error(&error);
  return text;
}

}  // namespace eg::gtk
