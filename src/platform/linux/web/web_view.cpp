// Building page views and their policies: origin, new windows, downloads,
// permissions, context menu, file choosers, and reload after a web-process crash
// or hang.
#include "platform/linux/web/web_view.h"

#include <algorithm>
#include <array>
#include <map>
#include <string_view>
#include <utility>

#include "base/result.h"
#include "platform/linux/ui_thread.h"
#include "platform/linux/web/bridge_script.h"
#include "platform/linux/web/page_origin.h"

namespace eg::gtk {
namespace {

constexpr const char* start_uri_key = "eg-start-uri";
constexpr const char* crash_time_key = "eg-last-crash";
constexpr const char* page_state_key = "eg-page-state";
// A page that keeps crashing its web process is retried at this pace, not in a tight loop.
constexpr gint64 crash_retry_window_us = 10 * G_USEC_PER_SEC;
constexpr guint crash_retry_delay_ms = 3000;
// A web process that answers nothing for this long is ended and its page loaded anew.
constexpr guint hung_limit_ms = 10'000;
constexpr const char* hung_timer_key = "eg-hung-timer";
constexpr const char* ended_hung_key = "eg-ended-hung";
constexpr const char* log_key = "eg-log";

std::string start_uri_of(WebKitWebView* view) {
  const auto* uri = static_cast<const char*>(g_object_get_data(G_OBJECT(view), start_uri_key));
  return uri ? uri : "";
}

WebKitUserScript* page_script(std::string_view source) {
  // Only documents on the program's origin get the bridge and the start-up record.
  const std::string allow = std::string(page_origin) + "/*";
  const char* allow_list[] = {allow.c_str(), nullptr};
  const std::string text(source);
  return webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
}

// What a view keeps between documents: where its start-up script comes
// from, the script now installed, and the events waiting for a document.
struct PageState {
  WebKitUserContentManager* manager = nullptr;  // owned by the view
  std::function<std::string()> init_script;
  WebKitUserScript* installed = nullptr;
  bool document_ready = false;
  std::map<std::string, std::string> waiting_events;  // newest payload per event

  ~PageState() {
    if (installed) webkit_user_script_unref(installed);
  }
};

PageState* page_state_of(WebKitWebView* view) {
  return static_cast<PageState*>(g_object_get_data(G_OBJECT(view), page_state_key));
}

// Puts the start-up record of this moment in place of the one installed, so
// that the document about to load gets the state of now.
void install_init_script(PageState& state) {
  if (!state.init_script) return;
  const std::string text = state.init_script();
  if (state.installed) {
    webkit_user_content_manager_remove_script(state.manager, state.installed);
    webkit_user_script_unref(state.installed);
    state.installed = nullptr;
  }
  if (text.empty()) return;
  state.installed = page_script("(function () {\n" + text + "\n})();");
  webkit_user_content_manager_add_script(state.manager, state.installed);
}

void deliver_now(WebKitWebView* view, const std::string& event, const std::string& payload_text) {
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "event", "s", event.c_str());
  g_variant_dict_insert(&arguments, "payload", "s", payload_text.c_str());
  const std::string body(deliver_event_function());
  webkit_web_view_call_async_javascript_function(view, body.c_str(), -1,
                                                 g_variant_dict_end(&arguments), nullptr, nullptr,
                                                 nullptr, nullptr, nullptr);
}

void load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  guarded("load-changed", [&] {
    PageState* state = page_state_of(view);
    if (!state) return;
    if (event == WEBKIT_LOAD_STARTED) {
      state->document_ready = false;
      install_init_script(*state);
    } else if (event == WEBKIT_LOAD_COMMITTED) {
      // The new document exists and its start-up scripts have run.
      state->document_ready = true;
      auto waiting = std::exchange(state->waiting_events, {});
      for (const auto& [name, payload] : waiting) deliver_now(view, name, payload);
    }
  });
}

gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                       WebKitPolicyDecisionType type, gpointer) {
  gboolean handled = FALSE;
  guarded("decide-policy", [&] {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      handled = TRUE;
    } else if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      // The page opens nothing itself: links elsewhere go nowhere.
      if (!uri || !is_page_origin(uri)) {
        webkit_policy_decision_ignore(decision);
        handled = TRUE;
      }
    } else if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      if (!webkit_response_policy_decision_is_mime_type_supported(
              WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
        webkit_policy_decision_ignore(decision);  // would be a download
        handled = TRUE;
      }
    }
  });
  return handled;
}

gboolean reload_start_page(gpointer data) {
  auto* view = static_cast<WebKitWebView*>(data);
  guarded("reload", [&] { webkit_web_view_load_uri(view, start_uri_of(view).c_str()); });
  return G_SOURCE_REMOVE;
}

// Loads the start page again, at once the first time and after a pause when
// the view failed a moment ago; the start-up record is that of now.
void reload_after_failure(WebKitWebView* view) {
  const gint64 now = g_get_monotonic_time();
  const auto last = reinterpret_cast<gintptr>(g_object_get_data(G_OBJECT(view), crash_time_key));
  g_object_set_data(G_OBJECT(view), crash_time_key, reinterpret_cast<gpointer>(gintptr(now)));
  const bool again_soon = last != 0 && now - last < crash_retry_window_us;
  // The view is kept alive by the timeout until the reload runs.
  g_timeout_add_full(G_PRIORITY_DEFAULT, again_soon ? crash_retry_delay_ms : 0, reload_start_page,
                     g_object_ref(view), g_object_unref);
}

void write_log(gpointer log, LogKind kind, const std::string& text) {
  if (log) static_cast<EventLog*>(log)->write(kind, text);
}

void web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                            gpointer log) {
  if (PageState* state = page_state_of(view)) state->document_ready = false;
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
    // Ended by us because it stopped answering (the views sharing it went
    // with it, as unresponsive as it was); any other end by API is a goodbye.
    const bool hung = g_object_steal_data(G_OBJECT(view), ended_hung_key) != nullptr;
    if (!hung && webkit_web_view_get_is_web_process_responsive(view)) return;
    if (!hung) write_log(log, LogKind::reload, start_uri_of(view) + ": its web process was ended");
  } else {
    write_log(log, LogKind::reload, start_uri_of(view) + ": the page's web process ended");
  }
  reload_after_failure(view);
}

gboolean end_hung_process(gpointer data) {
  auto* view = static_cast<WebKitWebView*>(data);
  g_object_set_data(G_OBJECT(view), hung_timer_key, nullptr);
  guarded("unresponsive", [&] {
    if (webkit_web_view_get_is_web_process_responsive(view)) return;
    write_log(g_object_get_data(G_OBJECT(view), log_key), LogKind::reload,
              start_uri_of(view) + ": the page's web process stopped answering for 10 s");
    g_object_set_data(G_OBJECT(view), ended_hung_key, GINT_TO_POINTER(1));
    webkit_web_view_terminate_web_process(view);
  });
  return G_SOURCE_REMOVE;
}

// A web process that stays unresponsive is ended and its page loaded anew,
// as a crashed one would be.
void responsiveness_changed(WebKitWebView* view, GParamSpec*, gpointer) {
  const auto timer =
      static_cast<guint>(GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(view), hung_timer_key)));
  if (webkit_web_view_get_is_web_process_responsive(view)) {
    if (timer) g_source_remove(timer);
    g_object_set_data(G_OBJECT(view), hung_timer_key, nullptr);
  } else if (!timer) {
    const guint id = g_timeout_add_full(G_PRIORITY_DEFAULT, hung_limit_ms, end_hung_process,
                                        g_object_ref(view), g_object_unref);
    g_object_set_data(G_OBJECT(view), hung_timer_key, GUINT_TO_POINTER(id));
  }
}

gboolean permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

gboolean file_chooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer) {
  webkit_file_chooser_request_cancel(request);
  return TRUE;
}

gboolean context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                      gpointer) {
  // Keep the editing entries; drop those that open, save or inspect things.
  static constexpr std::array kept{
      WEBKIT_CONTEXT_MENU_ACTION_COPY,
      WEBKIT_CONTEXT_MENU_ACTION_CUT,
      WEBKIT_CONTEXT_MENU_ACTION_PASTE,
      WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
      WEBKIT_CONTEXT_MENU_ACTION_DELETE,
      WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS,
      WEBKIT_CONTEXT_MENU_ACTION_UNICODE,
      WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS,
      WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND,
      WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING,
      WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING,
      WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR,
  };
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* l = items; l; l = l->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(l->data);
    const auto action = webkit_context_menu_item_get_stock_action(item);
    if (std::find(kept.begin(), kept.end(), action) == kept.end()) {
      webkit_context_menu_remove(menu, item);
    }
  }
  g_list_free(items);
  return webkit_context_menu_get_n_items(menu) == 0;  // TRUE: show nothing
}

void message_received(WebKitUserContentManager* manager, JSCValue* message,
                      WebKitScriptMessageReply* reply, gpointer data) {
  auto* view = static_cast<WebKitWebView*>(g_object_get_data(G_OBJECT(manager), "eg-view"));
  if (!view) return;
  guarded("bridge message",
          [&] { static_cast<BridgeSink*>(data)->on_message(view, message, reply); });
}

WebKitSettings* page_settings(PageConsole console) {
  // No script access to the clipboard: it would let a page read it too. A
  // copy the user asks for (a click) still writes it.
  return webkit_settings_new_with_settings(
      "enable-javascript", TRUE, "javascript-can-access-clipboard", FALSE,
      "javascript-can-open-windows-automatically", FALSE, "allow-file-access-from-file-urls", FALSE,
      "allow-universal-access-from-file-urls", FALSE, "enable-webgl", TRUE,
      "enable-back-forward-navigation-gestures", FALSE, "enable-developer-extras", FALSE,
      "enable-write-console-messages-to-stdout", console == PageConsole::to_stdout, nullptr);
}

}  // namespace

WebKitWebView* new_page_view(WebKitWebContext* context, WebKitWebView* related, BridgeSink& sink,
                             std::function<std::string()> init_script, const ViewSetup& setup) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  const std::string key = new_bridge_key();
  WebKitUserScript* bridge = page_script(bridge_script(key));
  webkit_user_content_manager_add_script(manager, bridge);
  webkit_user_script_unref(bridge);
  if (!setup.extra_script.empty()) {
    WebKitUserScript* extra = page_script(setup.extra_script);
    webkit_user_content_manager_add_script(manager, extra);
    webkit_user_script_unref(extra);
  }
  auto* state = new PageState;
  state->manager = manager;
  state->init_script = std::move(init_script);
  install_init_script(*state);
  const std::string handler(bridge_handler);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, handler.c_str(),
                                                                         nullptr);
  g_signal_connect(manager, ("script-message-with-reply-received::" + handler).c_str(),
                   G_CALLBACK(message_received), &sink);

  WebKitSettings* settings = page_settings(setup.console);
  // A related view takes its context and web process from the other view.
  auto* view = WEBKIT_WEB_VIEW(
      related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                             manager, "settings", settings, nullptr)
              : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                             manager, "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_set_data_full(G_OBJECT(view), bridge_key_name, g_strdup(key.c_str()), g_free);
  g_object_set_data_full(
      G_OBJECT(view), page_state_key, state,
      +[](gpointer data) { delete static_cast<PageState*>(data); });
  // One manager per view: the message signal does not say which view sent it.
  g_object_set_data(G_OBJECT(manager), "eg-view", view);
  g_signal_connect(view, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer manager) {
                     g_object_set_data(G_OBJECT(manager), "eg-view", nullptr);
                   }),
                   manager);
  g_object_unref(manager);

  g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(web_process_terminated), setup.log);
  g_object_set_data(G_OBJECT(view), log_key, setup.log);
  g_signal_connect(view, "notify::is-web-process-responsive", G_CALLBACK(responsiveness_changed),
                   nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(load_changed), nullptr);
  g_signal_connect(view, "permission-request", G_CALLBACK(permission_request), nullptr);
  g_signal_connect(view, "run-file-chooser", G_CALLBACK(file_chooser), nullptr);
  g_signal_connect(view, "context-menu", G_CALLBACK(context_menu), nullptr);
  return view;
}

void send_page_event(WebKitWebView* view, const std::string& event,
                     const std::string& payload_text) {
  PageState* state = page_state_of(view);
  if (state && !state->document_ready) {
    state->waiting_events[event] = payload_text;
    return;
  }
  deliver_now(view, event, payload_text);
}

std::string start_script_now(WebKitWebView* view) {
  const PageState* state = view ? page_state_of(view) : nullptr;
  return state && state->init_script ? state->init_script() : std::string();
}

void reload_page_view(WebKitWebView* view) { reload_after_failure(view); }

void start_page_view(WebKitWebView* view, const std::string& uri) {
  g_object_set_data_full(G_OBJECT(view), start_uri_key, g_strdup(uri.c_str()), g_free);
  webkit_web_view_load_uri(view, uri.c_str());
}

namespace {

// WebKit's sandbox runs each web process inside bubblewrap, with the session
// bus reached through a filtering proxy and the display socket bound in from
// the runtime folder. Where bubblewrap is missing or may not make namespaces
// (some containers, hardened kernels), the session bus it would proxy cannot be
// reached, or the Wayland socket is named by a path of its own (which it would
// not bind), every web process would fail to start and WebKit ends the
// program, so all of that is asked first.
bool session_bus_usable() {
  if (!g_getenv("DBUS_SESSION_BUS_ADDRESS")) return true;  // nothing to proxy
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  g_object_unref(bus);
  return true;
}

// WebKit starts the helpers at the paths it was built with; only where those
// are missing (a WebKit built for another layout) is the search path asked.
constexpr const char* engine_bwrap = "/usr/bin/bwrap";
constexpr const char* engine_dbus_proxy = "/usr/bin/xdg-dbus-proxy";

std::string find_helper(const char* engine_path, const char* name) {
  if (g_file_test(engine_path, G_FILE_TEST_IS_EXECUTABLE)) return engine_path;
  gchar* found = g_find_program_in_path(name);
  std::string path = found ? found : "";
  g_free(found);
  return path;
}

// Whether the web processes can run in the sandbox; when not, why not.
Status sandbox_possible(std::string& bwrap) {
  const char* wayland = g_getenv("WAYLAND_DISPLAY");
  if (wayland && std::string_view(wayland).find('/') != std::string_view::npos)
    return std::unexpected(std::string("WAYLAND_DISPLAY is a path, which it would not see"));
  if (!session_bus_usable())
    return std::unexpected(std::string("the session bus cannot be reached"));
  bwrap = find_helper(engine_bwrap, "bwrap");
  if (bwrap.empty()) return std::unexpected(std::string("no bubblewrap (bwrap) found"));
  if (find_helper(engine_dbus_proxy, "xdg-dbus-proxy").empty())
    return std::unexpected(std::string("no xdg-dbus-proxy found"));
  const gchar* probe[] = {bwrap.c_str(),   "--ro-bind",         "/",    "/",
                          "--unshare-all", "--die-with-parent", "true", nullptr};
  gint status = 0;
  const bool ran =
      g_spawn_sync(nullptr, const_cast<gchar**>(probe), nullptr,
                   GSpawnFlags(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL), nullptr,
                   nullptr, nullptr, nullptr, &status, nullptr) &&
      g_spawn_check_wait_status(status, nullptr);
  if (!ran) return std::unexpected(bwrap + " cannot make its namespaces here");
  return {};
}

}  // namespace

std::string guard_web_context(WebKitWebContext* context) {
  std::string bwrap;
  const Status possible = sandbox_possible(bwrap);
  if (possible) webkit_web_context_set_sandbox_enabled(context, TRUE);
  g_signal_connect(context, "download-started",
                   G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer) {
                     webkit_download_cancel(download);
                   }),
                   nullptr);
  if (possible) return "web pages run in WebKit's sandbox (" + bwrap + ")";
  return "web pages run without WebKit's sandbox: " + possible.error();
}

}  // namespace eg::gtk
