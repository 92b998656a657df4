// The product's shell has no test hooks, and its web runtime is the installed one.
#include "platform/windows/webview2/webview2_loader.h"
#include "platform/windows/windows_shell.h"

namespace eg {

ShellExtras shell_extras() { return {}; }

namespace win32 {

RuntimeSearch webview2_runtime_search() { return RuntimeSearch::installed_runtime; }

}  // namespace win32
}  // namespace eg
