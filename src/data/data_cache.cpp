// The data service's disk cache: freshness and writes through ".json.part".
#include "data/data_cache.h"

#include <array>
#include <mutex>
#include <system_error>

#include "base/files.h"

namespace eg {
namespace {

// Fetches of one path at the same moment would write the same ".part" file
// and could rename a mixture of two bodies into place. Writes are serialised
// per path instead (a path always maps to the same lock; paths that share a
// lock just take turns). Downloads themselves run freely.
std::mutex& write_lock_for(const std::filesystem::path& file) {
  static std::array<std::mutex, 64> locks;
  return locks[std::filesystem::hash_value(file) % locks.size()];
}

}  // namespace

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

void store_cached_body(const std::filesystem::path& file, std::string_view body) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  std::lock_guard lock(write_lock_for(file));
  // A failed write leaves its ".part" file; the next write of the path reuses
  // it. Not flushed: a copy cut by a power cut reads as damaged and is
  // downloaded again, so waiting for the disk on every download buys nothing.
  replace_file(file, body, ".part", Leftover::keep, Durability::unflushed);
}

}  // namespace eg
