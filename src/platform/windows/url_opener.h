// Opens a web address in the user's default browser.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace eg::win32 {

// Whether `url` is an https address that is safe to hand to the shell: the
// scheme, a host, and no blanks or control characters that could turn it
// into something else on a command line.
bool is_openable_url(std::string_view url);

// ShellExecuteW "open" for https addresses only; anything else is an error
// and never reaches the shell.
Status open_url(const std::string& url);

}  // namespace eg::win32
