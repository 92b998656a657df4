// Page calls to the command runner and its results back as page replies.
#include "platform/windows/webview2/page_bridge.h"

#include "lib/bridge_message.h"

namespace eg::win32 {

PageCallHandler page_call_handler(CommandRunner& runner) {
  return
      [&runner](const std::string& label, std::string text, std::function<void(PageReply)> reply) {
        auto call = parse_page_call(text);
        if (!call) return reply({PageReply::Kind::error, call.error()});
        runner.dispatch(label, call->command, call->args,
                        [reply = std::move(reply)](CommandResult result) {
                          if (!result) return reply({PageReply::Kind::error, result.error()});
                          reply({PageReply::Kind::value, reply_text(*result)});
                        });
      };
}

}  // namespace eg::win32
