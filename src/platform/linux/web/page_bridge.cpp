// Bridge messages: origin check, decoding, dispatch, and replies as JSON text.
#include "platform/linux/web/page_bridge.h"

#include <cstring>
#include <memory>

#include "lib/bridge_message.h"
#include "platform/linux/web/bridge_script.h"
#include "platform/linux/web/page_origin.h"

namespace eg::gtk {
namespace {

// A reply kept until the command has finished; released on the GTK thread.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;

  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void answer(const CommandResult& result) {
    if (!result) {
      webkit_script_message_reply_return_error_message(reply, result.error().c_str());
      return;
    }
    const std::string text = reply_text(*result);
    JSCValue* value = jsc_value_new_string(context, text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  }
};

}  // namespace

void Bridge::on_message(WebKitWebView* view, JSCValue* message, WebKitScriptMessageReply* reply) {
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
  // A view that somehow left the program's origin keeps no access to the commands.
  const char* uri = webkit_web_view_get_uri(view);
  if (!uri || !is_page_origin(uri)) {
    return pending->answer(std::unexpected(std::string("not allowed from this page")));
  }
  if (!jsc_value_is_string(message)) {
    return pending->answer(std::unexpected(std::string("invalid message")));
  }
  // Only the main frame's bridge script knows the view's key.
  const auto* key = static_cast<const char*>(g_object_get_data(G_OBJECT(view), bridge_key_name));
  gchar* text = jsc_value_to_string(message);
  const std::string_view whole(text ? text : "");
  const bool keyed = key && *key && whole.starts_with(key);
  auto call = keyed ? parse_page_call(whole.substr(std::strlen(key)))
                    : Result<PageCall>(std::unexpected(std::string("not allowed from this page")));
  g_free(text);
  if (!call) return pending->answer(std::unexpected(call.error()));
  const auto* label = static_cast<const char*>(g_object_get_data(G_OBJECT(view), view_label_key));
  runner_.dispatch(label ? label : "", call->command, call->args,
                   [pending](CommandResult result) { pending->answer(result); });
}

}  // namespace eg::gtk
