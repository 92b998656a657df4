// Posting closures to the GTK main loop.
#include "platform/linux/ui_thread.h"

#include <atomic>
#include <memory>

#include <glib-object.h>

namespace eg::gtk {
namespace {

std::atomic<std::thread::id> ui_thread_id;

gboolean run_task(gpointer data) {
  guarded("posted task", [&] { (*static_cast<std::function<void()>*>(data))(); });
  return G_SOURCE_REMOVE;
}

void free_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void set_ui_thread() { ui_thread_id = std::this_thread::get_id(); }

bool on_ui_thread() { return ui_thread_id.load() == std::this_thread::get_id(); }

void run_later(std::function<void()> task) {
  // An idle source on the default context is thread safe and never runs inline.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_task, new std::function<void()>(std::move(task)),
                  free_task);
}

}  // namespace eg::gtk
