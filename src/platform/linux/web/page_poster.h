// A page's poster in its window (an image over the web view until the page
// draws) and a picture of a page as a PNG, with WebKitGTK's own snapshot.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "lib/shell.h"

namespace eg::gtk {

// A widget painting the poster scaled to its allocation; null when the file
// is not a PNG of the poster's size or cannot be decoded.
GtkWidget* new_poster_widget(const PosterFile& poster);

// Fades the poster out over a moment and then destroys it.
void fade_out_poster(GtkWidget* poster);

// The view's visible region as a PNG; `done` runs once on a worker thread (or
// on the GTK thread when there is no picture). Encoding never runs on the GTK thread.
void capture_view_png(WebKitWebView* view, std::function<void(std::optional<std::string>)> done);

// Paints the window and its view in the pages' background colour until the page
// draws, so a new window is dark from its first frame. Before the window is shown.
void paint_page_background(GtkWindow* window, WebKitWebView* view);

}  // namespace eg::gtk
