// The native side of window.egShell on Windows: a page's call as JSON text in,
// the command's reply out, through the shared command runner.
#pragma once

#include "lib/command_runner.h"
#include "platform/windows/webview2/web_engine.h"

namespace eg::win32 {

// Page calls of every window go through `runner`; a call that is not
// {"command", "args"} is answered "invalid message".
PageCallHandler page_call_handler(CommandRunner& runner);

}  // namespace eg::win32
