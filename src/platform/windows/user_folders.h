// The per-user folders of the application on Windows.
#pragma once

#include <filesystem>
#include <string_view>

#include "lib/shell.h"

namespace eg::win32 {

// <roaming application data>\<identifier>: the settings.
Result<std::filesystem::path> config_dir(std::string_view identifier);

// <local application data>\<identifier>: the cache.
Result<std::filesystem::path> cache_dir(std::string_view identifier);

}  // namespace eg::win32
