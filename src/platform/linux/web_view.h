// One web view for the program's page: its own content manager with the bridge
// and the window's start-up script, and the policies that keep it on its origin.
#pragma once

#include <string>

#include "lib/event_log.h"

#include <webkit2/webkit2.h>

namespace eg::gtk {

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

// A new floating view; `init_script` runs in the main frame before the
// page's scripts on every load, inside a function scope. With `related`, the
// view shares that view's web process instead of starting its own.
WebKitWebView* new_page_view(WebKitWebContext* context, WebKitWebView* related, BridgeSink& sink,
                             const std::string& init_script, const ViewSetup& setup);

// Loads the view's start page; also what a crashed web process comes back to.
void start_page_view(WebKitWebView* view, const std::string& uri);

// Web-context-wide policies: no downloads.
void guard_web_context(WebKitWebContext* context);

}  // namespace eg::gtk
