// Saves the whole screen as a PNG: screenshot <file.png> takes the X screen;
// screenshot --kwin <file.png> asks KWin on Wayland (its ScreenShot2 call,
// which writes the raw image into a pipe; the session must allow it with
// KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1).
#include <gio/gunixfdlist.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Returns the exit status that main passes on: 0 once the PNG is written, 1 otherwise. A null
// `shot` is accepted and skips the write, so `error` stays null and the message falls back to "no
// picture". After a successful write the caller's reference is gone, so `shot` must not be used
// again.
int save(GdkPixbuf* shot, const char* file) {
  GError* error = nullptr;
  if (!shot || !gdk_pixbuf_save(shot, file, "png", &error, nullptr)) {
    std::fprintf(stderr, "screenshot: %s\n", error ? error->message : "no picture");
    return 1;
  }
  g_object_unref(shot);
  return 0;
}

// A missing key or one of another type gives 0, which kwin_shot relies on to reject a reply
// without a width or height.
std::uint32_t number(GVariant* info, const char* key) {
  GVariant* value = g_variant_lookup_value(info, key, G_VARIANT_TYPE_UINT32);
  if (!value) return 0;
  const std::uint32_t n = g_variant_get_uint32(value);
  g_variant_unref(value);
  return n;
}

int kwin_shot(const char* file) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  int fds[2];
  if (!bus || pipe(fds) != 0) return 1;
  // The list takes ownership of the writing end, so this function closes only fds[0] itself. The 0
  // passed for "h" below is an index into this list, not a descriptor number.
  GUnixFDList* list = g_unix_fd_list_new_from_array(&fds[1], 1);
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "native-resolution", g_variant_new_boolean(TRUE));
  GVariant* reply = nullptr;
  bool answered = false;
  // The callback runs from the main-context iterations below, on this thread, so plain pointers to
  // locals are enough. They stay valid because the function does not return before `answered` is
  // set.
  struct Call {
    GVariant** reply;
    bool* answered;
  } call{&reply, &answered};
  // KWin writes while it answers: read the pipe before waiting for the reply.
  g_dbus_connection_call_with_unix_fd_list(
      bus, "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2",
      "CaptureWorkspace", g_variant_new("(a{sv}h)", &options, 0), G_VARIANT_TYPE("(a{sv})"),
      G_DBUS_CALL_FLAGS_NONE, 10000, list, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* call = static_cast<Call*>(data);
        GError* error = nullptr;
        *call->reply = g_dbus_connection_call_with_unix_fd_list_finish(G_DBUS_CONNECTION(source),
                                                                       nullptr, result, &error);
        if (error) std::fprintf(stderr, "screenshot: %s\n", error->message);
        *call->answered = true;
      },
      &call);
  g_object_unref(list);  // the call holds the writing end now
  std::vector<guchar> bytes;
  guchar chunk[65536];
  // The end of the picture is read() returning 0, which needs every copy of the writing end
  // closed, including the one `list` held.
  for (;;) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    const ssize_t n = read(fds[0], chunk, sizeof chunk);
    if (n <= 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  close(fds[0]);
  while (!answered) g_main_context_iteration(nullptr, TRUE);
  if (!reply) return 1;
  GVariant* info = g_variant_get_child_value(reply, 0);
  const std::uint32_t width = number(info, "width"), height = number(info, "height");
  const std::uint32_t stride = number(info, "stride");
  g_variant_unref(info);
  g_variant_unref(reply);
  // Rows are `stride` bytes apart, so a 1920x1080 picture with a stride of 7680 needs 8,294,400
  // bytes. Checking this first keeps the copy loop inside `bytes` when the transfer was cut short.
  if (!width || !height || bytes.size() < std::size_t(stride) * height) {
    std::fprintf(stderr, "screenshot: KWin sent %zu bytes\n", bytes.size());
    return 1;
  }
  // 32-bit pixels in memory order B, G, R, A (little-endian ARGB).
  GdkPixbuf* shot = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, int(width), int(height));
  guchar* out = gdk_pixbuf_get_pixels(shot);
  // GdkPixbuf may pad its rows, so the output offset uses its own stride rather than width * 3.
  const int out_stride = gdk_pixbuf_get_rowstride(shot);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      // Four bytes per pixel in, three out: with a stride of 7680, pixel x=2, y=1 is read at 7688.
      const guchar* p = bytes.data() + std::size_t(y) * stride + x * 4;
      guchar* q = out + std::size_t(y) * out_stride + x * 3;
      q[0] = p[2], q[1] = p[1], q[2] = p[0];
    }
  }
  return save(shot, file);
}

}  // namespace

int main(int argc, char** argv) {
  // Handled before GTK starts, since this path needs only the session bus.
  if (argc == 3 && std::strcmp(argv[1], "--kwin") == 0) return kwin_shot(argv[2]);
  if (argc != 2) {
    std::fprintf(stderr, "usage: screenshot [--kwin] <file.png>\n");
    return 2;
  }
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "screenshot: cannot open the display\n");
    return 1;
  }
  GdkWindow* root = gdk_get_default_root_window();
  return save(gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root),
                                         gdk_window_get_height(root)),
              argv[1]);
}
