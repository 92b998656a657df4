// The options our program gives the WebView2 runtime when it makes its
// environment: the browser arguments the wallpaper needs.
#pragma once

#include "platform/windows/webview2/webview2_interfaces.h"

namespace eg::win32 {

// A wallpaper sits under the icon view, which covers its monitor: the
// runtime's own occlusion tracking would then stop painting it. The program's
// watcher decides when a wallpaper pauses. After a few GPU failures the
// browser would refuse WebGL to the program's origin for minutes, leaving
// every page to draw in 2D or reload in vain.
inline constexpr wchar_t browser_arguments[] =
    L"--disable-features=CalculateNativeWinOcclusion --disable-domain-blocking-for-3d-apis";

// The oldest runtime whose interfaces we use.
inline constexpr wchar_t oldest_runtime_version[] = L"86.0.616.0";

// New options with one reference, which the caller owns.
wv2::EnvironmentOptions* make_environment_options();

}  // namespace eg::win32
