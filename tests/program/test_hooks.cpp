// Test builds only: a D-Bus object on the program's own bus connection that
// lets tests read the windows and run script in a page. Never in the product.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <mutex>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/linux/linux_shell.h"
#include "platform/linux/web/web_windows.h"
#include "platform/linux/x11/gdk_x11.h"

namespace eg {
namespace {

// Tests steer the running program through one D-Bus object, which start_hooks registers at
// start-up. Windows and Steps are answered at once from the program's own state; Eval is answered
// later by eval_done, once the page has finished the script. The shell calls note_step as work
// proceeds, and take_steps empties that list, both under one mutex. The window pointer is set
// before the object is registered, so no call can find it null.
constexpr const char* hooks_path = "/app/emberglow/desktop/TestHooks";
// method_call picks its branch by these names and unpacks arguments by these types, so both must
// change together. GDBus turns away unknown methods and wrong argument types before method_call
// runs, which is why its last branch needs no check.
constexpr const char* hooks_xml = R"XML(
<node>
  <interface name="app.emberglow.TestHooks">
    <method name="Windows"><arg type="s" name="json" direction="out"/></method>
    <method name="LoadBlank"><arg type="s" name="label" direction="in"/></method>
    <method name="Steps"><arg type="s" name="json" direction="out"/></method>
    <method name="Eval">
      <arg type="s" name="label" direction="in"/>
      <arg type="s" name="script" direction="in"/>
      <arg type="s" name="json" direction="out"/>
    </method>
  </interface>
</node>)XML";

// Borrowed from the caller of start_hooks, so that object must outlive the registered hooks.
gtk::WebWindows* windows = nullptr;

// The latest steps toward a page's pause, [name, epoch ms], for the latency figures.
std::mutex steps_mutex;
nlohmann::json steps = nlohmann::json::array();

// Uses the wall clock, not a steady one, so a step can be compared with the Date.now() values the
// page probe keeps in pausedAt.
void note_step(const char* name) {
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  // The time is taken before this lock, so waiting here does not distort it; two threads may
  // therefore append slightly out of time order.
  std::lock_guard lock(steps_mutex);
  // Bounds the list when no test asks for it: the 257th step pushes out the first.
  if (steps.size() >= 256) steps.erase(steps.begin());
  // On a JSON array the braces append one inner array, such as ["name", 12.5]; on a JSON object
  // the same call would insert a key, so steps must stay an array.
  steps.push_back({name, ms});
}

// Hands the steps noted so far over and forgets them.
std::string take_steps() {
  std::lock_guard lock(steps_mutex);
  // Swapping under the lock means a step is handed over once: one noted meanwhile waits and lands
  // in the next answer. The fresh array makes an immediate second call give "[]", not "null".
  return std::exchange(steps, nlohmann::json::array()).dump();
}

std::string windows_json() {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& label : windows->labels()) {
    GtkWindow* window = windows->find(label);
    WebKitWebView* view = windows->view_of(label);
    // A label that lacks its window or its page is left out of the answer.
    if (!window || !view) continue;
    // Null until the window is realized; then, and on a display other than X11, the xid is given
    // as 0.
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    const char* uri = webkit_web_view_get_uri(view);
    // GTK and WebKit may return null for an unset title or address, and a JSON text cannot be
    // built from a null pointer, hence the empty texts.
    list.push_back(
        {{"label", label},
         {"title", gtk_window_get_title(window) ? gtk_window_get_title(window) : ""},
         {"uri", uri ? uri : ""},
         {"visible", static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(window)))},
         {"xid",
          gdk_window && GDK_IS_X11_WINDOW(gdk_window) ? gdk_x11_window_get_xid(gdk_window) : 0}});
  }
  return list.dump();
}

// Each path must answer the invocation exactly once, because the g_dbus_method_invocation_return
// calls take over its reference.
void eval_done(GObject* source, GAsyncResult* result, gpointer data) {
  auto* invocation = static_cast<GDBusMethodInvocation*>(data);
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  // A script that throws ends here too, so the test receives the exception's message as a D-Bus
  // error.
  if (!value) {
    g_dbus_method_invocation_return_error(invocation, G_IO_ERROR, G_IO_ERROR_FAILED, "%s",
                                          error ? error->message : "script failed");
    g_clear_error(&error);
    return;
  }
  // Undefined has no JSON form and is answered as "null": "void 0" gives "null", "1 + 1" gives
  // "2".
  gchar* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(s)", json ? json : "null"));
  g_free(json);
  g_object_unref(value);
}

void method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                 GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  if (g_str_equal(method, "Windows")) {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(s)", windows_json().c_str()));
    return;
  }
  if (g_str_equal(method, "Steps")) {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(s)", take_steps().c_str()));
    return;
  }
  const gchar* label = nullptr;
  const gchar* script = nullptr;
  if (g_str_equal(method, "LoadBlank")) {
    // The & in the format borrows the texts from parameters, so neither label nor script is freed
    // here.
    g_variant_get(parameters, "(&s)", &label);
  } else {
    g_variant_get(parameters, "(&s&s)", &label, &script);
  }
  WebKitWebView* view = windows->view_of(label);
  if (!view) {
    g_dbus_method_invocation_return_error(invocation, G_IO_ERROR, G_IO_ERROR_NOT_FOUND,
                                          "no window %s", label);
    return;
  }
  // script was filled only for Eval, so null means LoadBlank.
  if (!script) {
    // A blank document on the program's origin, for start-up comparisons.
    webkit_web_view_load_html(view, "<!doctype html><title>blank</title>",
                              "emberglow://app/blank.html");
    // The reply says the load was requested, not that it finished; a test has to wait for the page
    // itself.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    return;
  }
  // The length -1 marks a null-terminated script, and the null world is the page's own, where
  // window.egProbe lives. No reply is sent here: the invocation passes to eval_done.
  webkit_web_view_evaluate_javascript(view, script, -1, nullptr, nullptr, nullptr, eval_done,
                                      invocation);
}

void start_hooks(GApplication* app, gtk::WebWindows& shell_windows) {
  windows = &shell_windows;
  GDBusConnection* bus = g_application_get_dbus_connection(app);
  // Without a bus connection the program runs on, just without hooks.
  if (!bus) return;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(hooks_xml, nullptr);
  static const GDBusInterfaceVTable vtable{method_call, nullptr, nullptr, {}};
  g_dbus_connection_register_object(bus, hooks_path, node->interfaces[0], &vtable, nullptr, nullptr,
                                    nullptr);
  // The registration holds its own reference to the interface description.
  g_dbus_node_info_unref(node);
}

}  // namespace

// Counts animation frames and frames that drew with WebGL, notes when the first
// of each happened, records the events the page receives, counts the rounds
// that started (each paints a plate line without its result) and the WebGL
// buffers alive: window.egProbe. window.egHurry(rate) runs the page's clock
// faster, for soak runs (a separate global: the probe stays plain data).
constexpr const char* page_probe = R"JS((() => {
  const probe = window.egProbe = {
    frames: 0, drawn: 0, firstFrame: null, firstDraw: null, pauses: [], pausedAt: [], sets: [], fps: [],
    rounds: 0, buffers: 0 };
  const realNow = performance.now.bind(performance);
  let rate = 1, realAt = 0, pageAt = 0;
  const pageClock = (t) => pageAt + (t - realAt) * rate;
  performance.now = () => pageClock(realNow());
  window.egHurry = (k) => { const t = realNow(); pageAt = pageClock(t); realAt = t; rate = k; };
  let drew = false;
  const raf = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (cb) => raf((t) => {
    probe.frames++;
    drew = false;
    cb(pageClock(t));
    if (drew) probe.drawn++;
  });
  raf(() => { if (probe.firstFrame === null) probe.firstFrame = realNow(); });
  for (const type of [window.WebGLRenderingContext, window.WebGL2RenderingContext]) {
    if (!type) continue;
    for (const name of ['drawArrays', 'drawElements']) {
      const draw = type.prototype[name];
      type.prototype[name] = function (...args) {
        if (probe.firstDraw === null) probe.firstDraw = realNow();
        drew = true;
        return draw.apply(this, args);
      };
    }
    const create = type.prototype.createBuffer, remove = type.prototype.deleteBuffer;
    type.prototype.createBuffer = function () { probe.buffers++; return create.call(this); };
    type.prototype.deleteBuffer = function (b) { if (b) probe.buffers--; return remove.call(this, b); };
  }
  document.addEventListener('DOMContentLoaded', () => {
    const line = document.getElementById('pline');
    if (!line) return;
    new MutationObserver(() => { if (!line.querySelector('.w, .l')) probe.rounds++; })
      .observe(line, { childList: true });
  });
  if (window.egShell) {
    egShell.listen('wall:pause', (e) => { probe.pauses.push(e.payload); probe.pausedAt.push(Date.now()); });
    egShell.listen('wall:set', (e) => probe.sets.push(e.payload));
    egShell.listen('wall:fps', (e) => probe.fps.push(e.payload));
  }
})();)JS";

// The one function here with external linkage, through which the shell receives the hooks, the
// step recorder and the page script.
ShellExtras shell_extras() {
  return {.page_console_to_stdout = true,
          .page_probe = page_probe,
          .on_startup = start_hooks,
          .on_step = note_step};
}

}  // namespace eg
