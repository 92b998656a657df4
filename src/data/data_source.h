// Where the data service downloads from. The program always uses the default
// source; tests pass their own client and base URL.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "base/json.h"
#include "base/result.h"
#include "data/http_client.h"

namespace eg {

struct DataSource {
  std::function<HttpClient&()> client;  // asked only when a download is needed
  std::string base_url;                 // the data path is appended unchanged
};

// `data_client()` and the site's origin + "/wall/data/".
DataSource default_data_source();

Result<Json> fetch_wall_data(const std::filesystem::path& cache_root, const std::string& path,
                             const DataSource& source);

}  // namespace eg
