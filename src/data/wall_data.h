// The wallpaper data service: path rule, disk cache and HTTPS download.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/result.h"

namespace eg {

// True for a relative data path the cache and the web site may both use.
bool is_valid_data_path(std::string_view path);

// The file's JSON value; nothing when it is missing, unreadable or not JSON.
std::optional<Json> read_cached_json(const std::filesystem::path& file);

// Blocking: fresh cache copy, else HTTPS GET with cache write, else any cached copy.
Result<Json> fetch_wall_data(const std::filesystem::path& cache_root, const std::string& path);

}  // namespace eg
