// The data service's disk cache: freshness of a cached copy and its writing.
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace eg {

// 6 hours for the pro index "index.json" (that exact path), 7 days for the rest.
std::chrono::seconds max_cache_age(std::string_view path);

// True when the file's modification time is not in the future and its age in
// whole seconds is below `max_age`.
bool is_fresh(const std::filesystem::path& file, std::chrono::seconds max_age);

// Replaces `file` (inside the cache folder `cache_root`) with `body` through a
// ".part" file of this write's own and a rename, creating the folders on the
// way; `cache_root` and the folders below it are the user's alone, and a
// folder on the way that is a link, another user's or open to others' writes
// is refused (the error says which), with nothing written. Callers may ignore
// the outcome: the cache is a side path.
Status store_cached_body(const std::filesystem::path& cache_root, const std::filesystem::path& file,
                         std::string_view body);

}  // namespace eg
