// An ordinary application window for desktop tests, shown until killed:
//   plain_window <title> [--fullscreen | --cover X Y W H [--click-through | --translucent]
//                         | --maximize X Y]
// --cover makes a borderless window over that rectangle, not marked full screen;
// with --click-through (an empty input shape) or --translucent (opacity 0.5) it
// is an overlay that takes no focus, as games' and recorders' overlays are.
// --maximize puts a framed window at X,Y and maximises it on that monitor.
#include <gtk/gtk.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 2) return 2;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), argv[1]);
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
  if (argc >= 3 && std::strcmp(argv[2], "--fullscreen") == 0) {
    gtk_window_fullscreen(GTK_WINDOW(window));
  } else if (argc >= 5 && std::strcmp(argv[2], "--maximize") == 0) {
    gtk_window_move(GTK_WINDOW(window), std::atoi(argv[3]), std::atoi(argv[4]));
    gtk_window_maximize(GTK_WINDOW(window));
  } else if (argc >= 7 && std::strcmp(argv[2], "--cover") == 0) {
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_move(GTK_WINDOW(window), std::atoi(argv[3]), std::atoi(argv[4]));
    gtk_window_set_default_size(GTK_WINDOW(window), std::atoi(argv[5]), std::atoi(argv[6]));
    if (argc >= 8) {
      gtk_window_set_accept_focus(GTK_WINDOW(window), FALSE);
      gtk_window_set_focus_on_map(GTK_WINDOW(window), FALSE);
    }
    if (argc >= 8 && std::strcmp(argv[7], "--click-through") == 0) {
      cairo_region_t* none = cairo_region_create();
      gtk_widget_input_shape_combine_region(window, none);
      cairo_region_destroy(none);
    }
    if (argc >= 8 && std::strcmp(argv[7], "--translucent") == 0) {
      // Sets _NET_WM_WINDOW_OPACITY whether or not a compositor runs.
      g_signal_connect(window, "realize", G_CALLBACK(+[](GtkWidget* w, gpointer) {
                         gdk_window_set_opacity(gtk_widget_get_window(w), 0.5);
                       }),
                       nullptr);
    }
  }
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
