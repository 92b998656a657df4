// The wallpaper data service: path rule, fresh cache copy, HTTPS download,
// cache write and fallback to any cached copy.
#include "data/wall_data.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "base/files.h"
#include "data/data_cache.h"
#include "data/data_client.h"
#include "data/data_source.h"
#include "data/http_status.h"
#include "data/json_body.h"

namespace eg {
namespace {

// Bodies larger than this are refused, declared or not: a server must not be
// able to fill the memory.
constexpr std::uint64_t body_limit = 64ull * 1024 * 1024;

bool is_data_path_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '/' || c == '_';
}

// Collects a 2xx body up to the limit; any other outcome is an error text.
class BodyCollector final : public ResponseSink {
 public:
  explicit BodyCollector(const std::string& path) : path_(path) {}

  Flow on_head(int status, std::optional<std::uint64_t> content_length) override {
    if (status < 200 || status > 299) return fail(path_ + ": HTTP " + status_with_reason(status));
    if (content_length && *content_length > body_limit) return fail(path_ + ": too large");
    // The buffer grows as bytes arrive: a declared length is only a claim.
    return Flow::more;
  }

  Flow on_body(std::string_view bytes) override {
    if (bytes.size() > body_limit - body.size()) return fail(path_ + ": too large");
    body.append(bytes);
    return Flow::more;
  }

  std::string body;
  std::optional<std::string> failure;

 private:
  Flow fail(std::string text) {
    failure = std::move(text);
    return Flow::stop;
  }

  const std::string& path_;
};

// The body of a 2xx answer, or the error text of the failed download.
Result<std::string> download(const DataSource& source, const std::string& path) {
  BodyCollector collector(path);
  const auto sent = source.client().get(source.base_url + path, collector);
  if (collector.failure) return std::unexpected(std::move(*collector.failure));
  if (!sent) return std::unexpected("network: " + sent.error());
  return std::move(collector.body);
}

}  // namespace

bool is_valid_data_path(std::string_view path) {
  return path.size() >= 5 && path.size() <= 199 && path.ends_with(".json") &&
         !path.starts_with('/') && path.find("..") == path.npos &&
         std::all_of(path.begin(), path.end(), is_data_path_char);
}

std::optional<Json> read_cached_json(const std::filesystem::path& file) {
  auto bytes = read_whole_file(file);
  if (!bytes) return std::nullopt;
  auto value = parse_json_document(*bytes);
  if (!value) return std::nullopt;
  return std::move(*value);
}

DataSource default_data_source() {
  return {data_client, std::string(EMBERGLOW_SITE_ORIGIN) + "/wall/data/"};
}

Result<Json> fetch_wall_data(const std::filesystem::path& cache_root, const std::string& path,
                             const DataSource& source) {
  if (!is_valid_data_path(path)) return std::unexpected("bad path: " + path);
  const auto file = cache_root / path;

  if (is_fresh(file, max_cache_age(path))) {
    if (auto cached = read_cached_json(file)) return std::move(*cached);
  }

  auto body = download(source, path);
  if (!body) {
    if (auto cached = read_cached_json(file)) return std::move(*cached);  // any age
    return std::unexpected(std::move(body.error()));
  }
  // A body that is not JSON is the site's fault, not the network's: it is
  // reported even when an older copy exists, and that copy stays untouched.
  auto value = parse_json_document(*body);
  if (!value) return std::unexpected(path + ": " + value.error());
  store_cached_body(file, *body);
  return value;
}

Result<Json> fetch_wall_data(const std::filesystem::path& cache_root, const std::string& path) {
  return fetch_wall_data(cache_root, path, default_data_source());
}

}  // namespace eg
