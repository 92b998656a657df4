// The cost of one rebuild of the wallpaper's shape around a desktop's icons,
// as the program does it on damage: read the desktop's pixels from the X
// server, find its plain background, build the bitmap and set it as a
// window's bounding shape. A window of ordinary size stands in for the
// desktop program's window (drawn with a plain colour and a few "icons").
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/linux/x11/desktop_mask.h"

namespace {

constexpr int rounds = 40;

double now_ms() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

int main() {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "icon mask bench: no display\n");
    return 1;
  }
  const int screen = DefaultScreen(dpy);
  const int width = DisplayWidth(dpy, screen), height = DisplayHeight(dpy, screen);
  const Window root = RootWindow(dpy, screen);
  XSetWindowAttributes plain{};
  plain.override_redirect = 1;
  plain.background_pixel = 0xa0307f;
  plain.backing_store = Always;
  const Window desktop =
      XCreateWindow(dpy, root, 0, 0, width, height, 0, CopyFromParent, InputOutput, CopyFromParent,
                    CWOverrideRedirect | CWBackPixel | CWBackingStore, &plain);
  const Window wall = XCreateSimpleWindow(dpy, root, 0, 0, width, height, 0, 0, 0);
  XMapWindow(dpy, desktop);
  XMapWindow(dpy, wall);
  XSync(dpy, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  GC gc = XCreateGC(dpy, desktop, 0, nullptr);
  XSetForeground(dpy, gc, 0xffffff);
  for (int i = 0; i < 12; ++i) XFillRectangle(dpy, desktop, gc, 20, 20 + i * 90, 64, 70);
  XSync(dpy, 0);

  double read = 0, compute = 0, shape = 0;
  for (int i = 0; i < rounds; ++i) {
    const double t0 = now_ms();
    XImage* image = XGetImage(dpy, desktop, 0, 0, width, height, AllPlanes, ZPixmap);
    const double t1 = now_ms();
    const eg::gtk::DesktopPixels pixels{reinterpret_cast<const std::uint32_t*>(image->data),
                                        image->width,
                                        image->height,
                                        image->bytes_per_line / 4,
                                        0,
                                        0};
    const auto background = eg::gtk::solid_background(pixels);
    const auto bits = eg::gtk::wallpaper_bitmap(
        pixels, {0, 0, std::uint32_t(width), std::uint32_t(height)}, background.value_or(0));
    const double t2 = now_ms();
    const Pixmap mask =
        XCreateBitmapFromData(dpy, wall, reinterpret_cast<const char*>(bits.data()), width, height);
    XShapeCombineMask(dpy, wall, ShapeBounding, 0, 0, mask, ShapeSet);
    XFreePixmap(dpy, mask);
    XSync(dpy, 0);
    const double t3 = now_ms();
    XDestroyImage(image);
    read += t1 - t0, compute += t2 - t1, shape += t3 - t2;
  }
  std::printf("Shape rebuild around desktop icons (%dx%d, %d rebuilds, wall-clock per rebuild):\n",
              width, height, rounds);
  std::printf("  read the desktop's pixels   %7.2f ms\n", read / rounds);
  std::printf("  background and bitmap       %7.2f ms\n", compute / rounds);
  std::printf("  set the shape               %7.2f ms\n", shape / rounds);
  std::printf(
      "  one rebuild                 %7.2f ms (runs only after the desktop changes,\n"
      "                                        at most once per 100 ms)\n",
      (read + compute + shape) / rounds);
  XCloseDisplay(dpy);
  return 0;
}
