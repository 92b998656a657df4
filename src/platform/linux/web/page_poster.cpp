// Posters in GTK windows, page snapshots as PNG, and the windows' dark background.
#include "platform/linux/web/page_poster.h"

#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/linux/ui_thread.h"

namespace eg::gtk {
namespace {

constexpr const char* pixbuf_key = "eg-poster-pixbuf";
constexpr const char* alpha_key = "eg-poster-alpha";
constexpr guint fade_step_ms = 25;
constexpr double fade_step = 0.125;  // eight steps: 200 ms

// Full strength is the answer when a widget carries no alpha of its own, so drawing needs no
// separate check.
double alpha_of(GtkWidget* poster) {
  const auto* alpha = static_cast<double*>(g_object_get_data(G_OBJECT(poster), alpha_key));
  return alpha ? *alpha : 1.0;
}

// Runs on each redraw and reads picture and alpha from the widget's object data, which is how
// fade_tick changes the look without touching the picture.
gboolean draw_poster(GtkWidget* poster, cairo_t* cr, gpointer) {
  auto* pixbuf = static_cast<GdkPixbuf*>(g_object_get_data(G_OBJECT(poster), pixbuf_key));
  if (!pixbuf) return FALSE;
  const int width = gtk_widget_get_allocated_width(poster);
  const int height = gtk_widget_get_allocated_height(poster);
  // The picture has the monitor's pixels; the widget may count logical ones.
  cairo_save(cr);
  // A 3840-pixel picture in a widget 1920 wide gets a factor of 0.5. Width and height scale
  // separately, so the picture fills the allocation even when the proportions differ.
  cairo_scale(cr, double(width) / gdk_pixbuf_get_width(pixbuf),
              double(height) / gdk_pixbuf_get_height(pixbuf));
  gdk_cairo_set_source_pixbuf(cr, pixbuf, 0, 0);
  cairo_paint_with_alpha(cr, alpha_of(poster));
  cairo_restore(cr);
  // TRUE ends the "draw" emission, so no later handler paints over the picture.
  return TRUE;
}

// Alpha goes from 1.0 to 0.125 in seven ticks, and the eighth finds it at the limit and destroys
// the widget. The step is a power of two, so the subtractions are exact and the comparison cannot
// miss by a rounding error.
gboolean fade_tick(gpointer data) {
  auto* poster = static_cast<GtkWidget*>(data);
  auto* alpha = static_cast<double*>(g_object_get_data(G_OBJECT(poster), alpha_key));
  if (!alpha || *alpha <= fade_step) {
    gtk_widget_destroy(poster);
    return G_SOURCE_REMOVE;
  }
  *alpha -= fade_step;
  gtk_widget_queue_draw(poster);
  return G_SOURCE_CONTINUE;
}

// The caller owns the returned pixbuf; null stands for a file that is unreadable, not a PNG or of
// the wrong size.
GdkPixbuf* load_poster(const PosterFile& poster) {
  const std::string file = poster.file.string();
  int width = 0;
  int height = 0;
  // Only the header is read to refuse a foreign file or one of another size.
  GdkPixbufFormat* format = gdk_pixbuf_get_file_info(file.c_str(), &width, &height);
  if (!format) return nullptr;
  gchar* name = gdk_pixbuf_format_get_name(format);
  const bool png = name && std::strcmp(name, "png") == 0;
  g_free(name);
  if (!png || width != int(poster.width) || height != int(poster.height)) return nullptr;
  return gdk_pixbuf_new_from_file(file.c_str(), nullptr);  // null when damaged
}

// A copy of an image surface's pixels, encodable on another thread.
struct Pixels {
  int width = 0;
  int height = 0;
  // Bytes per row, which may include padding, so rows must be stepped by this and not by width *
  // 4.
  int stride = 0;
  std::vector<unsigned char> bytes;
};

// The cairo surface borrows the vector's memory instead of copying it, so `pixels` must stay
// unchanged until the surface is destroyed.
std::optional<std::string> encode_png(Pixels& pixels) {
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      pixels.bytes.data(), CAIRO_FORMAT_ARGB32, pixels.width, pixels.height, pixels.stride);
  std::string png;
  const auto status = cairo_surface_write_to_png_stream(
      surface,
      +[](void* out, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(out)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &png);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS || png.empty()) return std::nullopt;
  return png;
}

// Accepts just the format that encode_png assumes when it wraps the bytes again; null, as from a
// failed snapshot, gives nullopt.
std::optional<Pixels> copy_pixels(cairo_surface_t* surface) {
  if (!surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32)
    return std::nullopt;
  // Cairo requires a flush before the pixels are read directly, since drawing may still be
  // pending.
  cairo_surface_flush(surface);
  Pixels pixels;
  pixels.width = cairo_image_surface_get_width(surface);
  pixels.height = cairo_image_surface_get_height(surface);
  pixels.stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  // Must precede the copy, whose length is stride * height: 7680 * 1080 = 8,294,400 bytes for a
  // 1920 x 1080 picture.
  if (!data || pixels.width <= 0 || pixels.height <= 0) return std::nullopt;
  pixels.bytes.assign(data, data + std::size_t(pixels.stride) * pixels.height);
  return pixels;
}

using Done = std::function<void(std::optional<std::string>)>;

void snapshot_ready(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes back the callback that capture_view_png allocated, so it is freed on every way out.
  std::unique_ptr<Done> done(static_cast<Done*>(data));
  guarded("snapshot", [&] {
    cairo_surface_t* surface =
        webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
    auto pixels = copy_pixels(surface);
    // The pixels are already copied, so the surface can go before encoding begins.
    if (surface) cairo_surface_destroy(surface);
    if (!pixels) return (*done)(std::nullopt);
    auto encode = [pixels = std::move(*pixels), done = std::move(*done)]() mutable {
      done(encode_png(pixels));
    };
    try {
      std::thread(std::move(encode)).detach();
    } catch (const std::system_error&) {
      encode();
    }
  });
}

}  // namespace

GtkWidget* new_poster_widget(const PosterFile& poster) {
  GdkPixbuf* pixbuf = load_poster(poster);
  if (!pixbuf) return nullptr;
  GtkWidget* area = gtk_drawing_area_new();
  // The widget takes over the reference from load_poster and drops it when finalized.
  g_object_set_data_full(G_OBJECT(area), pixbuf_key, pixbuf, g_object_unref);
  // On the heap so that fade_tick can lower the value in place.
  g_object_set_data_full(
      G_OBJECT(area), alpha_key, new double(1.0),
      +[](gpointer alpha) { delete static_cast<double*>(alpha); });
  g_signal_connect(area, "draw", G_CALLBACK(draw_poster), nullptr);
  return area;
}

// Returns at once. A second call for the same poster would add a second timer on the same alpha,
// and the fade would run twice as fast.
void fade_out_poster(GtkWidget* poster) {
  // The timeout holds the widget until it has gone.
  g_timeout_add_full(G_PRIORITY_DEFAULT, fade_step_ms, fade_tick, g_object_ref(poster),
                     g_object_unref);
}

void capture_view_png(WebKitWebView* view, std::function<void(std::optional<std::string>)> done) {
  webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
                               nullptr, snapshot_ready, new Done(std::move(done)));
}

void paint_page_background(GtkWindow* window, WebKitWebView* view) {
  // Built on the first call and kept for the life of the program; later windows share the one
  // provider.
  static GtkCssProvider* css = [] {
    GtkCssProvider* provider = gtk_css_provider_new();
    const Rgb c = page_background;
    // Two padded digits per channel keep the colour six digits long: 10 becomes 0a.
    gchar* rule =
        g_strdup_printf("window { background-color: #%02x%02x%02x; }", c.red, c.green, c.blue);
    gtk_css_provider_load_from_data(provider, rule, -1, nullptr);
    g_free(rule);
    return provider;
  }();
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)),
                                 GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // GdkRGBA counts from 0 to 1, hence the division; the last value makes the view's background
  // opaque.
  const GdkRGBA colour{page_background.red / 255.0, page_background.green / 255.0,
                       page_background.blue / 255.0, 1};
  webkit_web_view_set_background_color(view, &colour);
}

}  // namespace eg::gtk
