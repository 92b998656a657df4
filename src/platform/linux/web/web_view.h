// One web view for the program's page: its own content manager with the bridge
// and the window's start-up script, and the policies that keep it on its origin.
#pragma once

#include <functional>
#include <string>

#include "lib/event_log.h"

#include <webkit2/webkit2.h>

namespace eg::gtk {

// The view's object data naming the window it shows (what the commands a
// page may call depend on).
inline constexpr const char* view_label_key = "eg-label";

// Receives the bridge messages of every view (GTK thread).
class BridgeSink {
 public:
  virtual ~BridgeSink() = default;
  virtual void on_message(WebKitWebView* view, JSCValue* message,
                          WebKitScriptMessageReply* reply) = 0;
};

// Where the page's console messages go; test builds read them.
enum class PageConsole { dropped, to_stdout };

// What every view of a program gets besides its own start-up script.
struct ViewSetup {
  PageConsole console = PageConsole::dropped;
  std::string extra_script;  // test builds: a probe that runs before the page
  EventLog* log = nullptr;   // where a page's recovery is told; may be absent
};

// A new floating view; `init_script` is asked for its text at every load,
// which then runs in the main frame before the page's scripts, inside a
// function scope. With `related`, the view shares that view's web process
// instead of starting its own.
WebKitWebView* new_page_view(WebKitWebContext* context, WebKitWebView* related, BridgeSink& sink,
                             std::function<std::string()> init_script, const ViewSetup& setup);

// Hands one event to the view's page; the payload is JSON text. While the
// view loads a document (or its web process is gone) the newest payload of
// each event waits and goes to the new document once it exists.
void send_page_event(WebKitWebView* view, const std::string& event,
                     const std::string& payload_text);

// The start-up script a document of the view would get now ("" without one).
std::string start_script_now(WebKitWebView* view);

// Loads the view's start page again with the start-up record of now, after
// the pause a view that failed a moment ago waits (as after a crash).
void reload_page_view(WebKitWebView* view);

// Loads the view's start page; also what a crashed web process comes back to.
void start_page_view(WebKitWebView* view, const std::string& uri);

// Web-context-wide policies: no downloads, and web processes in WebKit's
// sandbox where the system can make one. Before the first view. Returns a
// line for the log: whether the sandbox is on, with which bubblewrap, or why not.
std::string guard_web_context(WebKitWebContext* context);

}  // namespace eg::gtk
