// The data service's disk cache: freshness and writes through ".part" files.
#include "data/data_cache.h"

#include <system_error>

#include "base/files.h"

namespace eg {

std::chrono::seconds max_cache_age(std::string_view path) {
  using namespace std::chrono_literals;
  return path == "index.json" ? 6h : std::chrono::seconds(7 * 24h);
}

bool is_fresh(const std::filesystem::path& file, std::chrono::seconds max_age) {
  std::error_code ec;
  const auto modified = std::filesystem::last_write_time(file, ec);
  if (ec) return false;
  const auto now = std::filesystem::file_time_type::clock::now();
  if (modified > now) return false;  // dated in the future: not trusted
  return std::chrono::duration_cast<std::chrono::seconds>(now - modified) < max_age;
}

void store_cached_body(const std::filesystem::path& cache_root, const std::filesystem::path& file,
                       std::string_view body) {
  make_private_folders(cache_root, file.parent_path());
  // Each write has a temporary file of its own, so writers of one path at the
  // same moment never mix their bodies. Not flushed: a copy cut by a power cut
  // reads as damaged and is downloaded again, so waiting for the disk on every
  // download buys nothing.
  (void)replace_file(file, body, ".part", Durability::unflushed);
}

}  // namespace eg
