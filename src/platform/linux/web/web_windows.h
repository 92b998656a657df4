// The program's windows by label, each a GtkWindow holding one page view.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "lib/shell.h"
#include "platform/linux/web/web_view.h"

namespace eg::gtk {

class WebWindows {
 public:
  explicit WebWindows(BridgeSink& sink) : sink_(sink) {}
  ~WebWindows();
  WebWindows(const WebWindows&) = delete;
  WebWindows& operator=(const WebWindows&) = delete;

  // GTK thread, once: where new windows live and what they load from.
  void start(GtkApplication* app, WebKitWebContext* context, ViewSetup setup);
  // Called when the user closed the last window (GTK thread).
  void on_last_closed(std::function<void()> callback) { on_last_closed_ = std::move(callback); }

  // GTK thread.
  Status create(const WindowOptions& options);
  Status destroy(const std::string& label);
  Status show(const std::string& label);
  // The page drew: its poster fades out.
  void remove_poster(const std::string& label);
  // The page loads anew with the start-up record of now.
  void reload(const std::string& label);
  // A PNG of the window's page; `done` runs once, on any thread.
  void capture(const std::string& label, std::function<void(std::optional<std::string>)> done);
  Result<bool> is_minimized(const std::string& label) const;
  Status restore(const std::string& label);
  Status focus(const std::string& label);
  GtkWindow* find(const std::string& label) const;
  bool owns(GtkWindow* window) const;
  WebKitWebView* view_of(const std::string& label) const;
  std::vector<WebKitWebView*> views() const;
  void destroy_all();

  // Any thread.
  std::vector<std::string> labels() const;

 private:
  struct Entry {
    std::string label;
    GtkWindow* window;
    WebKitWebView* view;
    GtkWidget* poster = nullptr;  // shown over the view until the page draws
  };
  const Entry* entry(const std::string& label) const;
  void forget(GtkWindow* window);
  static void on_destroy(GtkWidget* window, gpointer self);
  static gboolean on_delete(GtkWidget* window, GdkEvent*, gpointer self);

  BridgeSink& sink_;
  GtkApplication* app_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  ViewSetup view_setup_;
  WebKitWebView* shared_view_ = nullptr;  // weak: a live view of the shared web process
  std::vector<Entry> entries_;            // GTK thread only
  mutable std::mutex labels_mutex_;
  std::vector<std::string> labels_;  // copy readable from any thread
  std::function<void()> on_last_closed_;
};

}  // namespace eg::gtk
