// Finding the WebView2 runtime without the SDK's loader library: the
// installed Evergreen runtime named in the registry; in test builds a loader
// library beside the program first.
#pragma once

#include <windows.h>

#include <filesystem>
#include <functional>

#include "base/result.h"
#include "platform/windows/webview2/webview2_interfaces.h"

namespace eg::win32 {

// Starts making an environment whose user data lives in `user_data`, with
// our options; the handler is called later, through the message loop.
using EnvironmentFactory =
    std::function<HRESULT(const std::filesystem::path& user_data, wv2::EnvironmentOptions* options,
                          wv2::EnvironmentCompletedHandler* handler)>;

// The text a user sees when no runtime is installed.
extern const char missing_runtime_text[];

enum class RuntimeSearch {
  installed_runtime,
  // A loader library beside the program comes first: test builds only, since
  // anyone may drop a DLL where the program lies.
  loader_beside_program_first,
};

// Where this build looks for the runtime: defined by the program's build.
RuntimeSearch webview2_runtime_search();

// The factory of the runtime this program will use; the runtime's library
// stays loaded for the life of the process.
Result<EnvironmentFactory> load_webview2_runtime(RuntimeSearch search);

}  // namespace eg::win32
