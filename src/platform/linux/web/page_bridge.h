// The native side of window.egShell: page messages in, replies and events out.
#pragma once

#include <string>

#include <webkit2/webkit2.h>

#include "lib/command_runner.h"
#include "platform/linux/web/web_view.h"

namespace eg::gtk {

class Bridge final : public BridgeSink {
 public:
  explicit Bridge(CommandRunner& runner) : runner_(runner) {}

  // A page's call: {"command": name, "args": {...}} as JSON text.
  void on_message(WebKitWebView* view, JSCValue* message, WebKitScriptMessageReply* reply) override;

 private:
  CommandRunner& runner_;
};

}  // namespace eg::gtk
