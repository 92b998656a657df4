// A build of the product's emberglow.exe, WebView2 host and all, that takes a
// WebView2Loader.dll beside the program first: the product never does, since
// anyone may drop a DLL where the program lies.
#include "platform/windows/webview2/webview2_loader.h"
#include "platform/windows/windows_shell.h"

namespace eg {

ShellExtras shell_extras() { return {}; }

namespace win32 {

RuntimeSearch webview2_runtime_search() { return RuntimeSearch::loader_beside_program_first; }

}  // namespace win32
}  // namespace eg
