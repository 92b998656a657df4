// The wallpaper data service: path rule, fresh cache copy, HTTPS download,
// cache write and fallback to any cached copy.
#include "data/wall_data.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <utility>

#include "base/files.h"
#include "data/data_cache.h"
#include "data/data_client.h"
#include "data/data_source.h"
#include "data/http_status.h"
#include "data/json_body.h"
#include "data/single_flight.h"

namespace eg {
namespace {

// Bodies larger than this are refused, declared or not: a server must not be
// able to fill the memory.
constexpr std::uint64_t body_limit = 64ull * 1024 * 1024;
// All bodies being received at once together: eight workers may not each hold
// a body at the limit.
constexpr std::uint64_t in_flight_limit = 2 * body_limit;

// Bytes of bodies received and not yet answered, across every fetch.
std::atomic<std::uint64_t>& bytes_in_flight() {
  static std::atomic<std::uint64_t> bytes{0};
  return bytes;
}

bool reserve_in_flight(std::uint64_t size) {
  auto& total = bytes_in_flight();
  std::uint64_t now = total.load();
  do {
    if (size > in_flight_limit - now) return false;
  } while (!total.compare_exchange_weak(now, now + size));
  return true;
}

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
    if (!reserve_in_flight(bytes.size())) return fail(path_ + ": too large");
    reserved_ += bytes.size();
    body.append(bytes);
    return Flow::more;
  }

  ~BodyCollector() override { bytes_in_flight() -= reserved_; }
  BodyCollector(const BodyCollector&) = delete;
  BodyCollector& operator=(const BodyCollector&) = delete;

  std::string body;
  std::optional<std::string> failure;

 private:
  Flow fail(std::string text) {
    failure = std::move(text);
    return Flow::stop;
  }

  const std::string& path_;
  std::uint64_t reserved_ = 0;
};

// Fills `collector` with the body of a 2xx answer; the error text of a failed
// download otherwise. The body counts as in flight while the collector lives.
Status download(const DataSource& source, const std::string& path, BodyCollector& collector) {
  const auto sent = source.client().get(source.base_url + path, collector);
  if (collector.failure) return std::unexpected(std::move(*collector.failure));
  if (!sent) return std::unexpected("network: " + sent.error());
  return {};
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_letters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

// Windows opens these names as devices whatever their extension ("CON.json",
// "com1.x.json"): a cache file of that name would write to a port, and a read
// could hang. Refused on every system so that the cache is the same everywhere.
bool is_device_name(std::string_view part) {
  const std::string_view stem = part.substr(0, part.find('.'));
  for (const std::string_view device : {"con", "prn", "aux", "nul"}) {
    if (same_letters(stem, device)) return true;
  }
  // COM0 and LPT0 count too: newer Windows versions open them as ports.
  if (stem.size() != 4 || stem[3] < '0' || stem[3] > '9') return false;
  return same_letters(stem.substr(0, 3), "com") || same_letters(stem.substr(0, 3), "lpt");
}

bool names_a_device(std::string_view path) {
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (is_device_name(path.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

bool is_valid_data_path(std::string_view path) {
  return path.size() >= 5 && path.size() <= 199 && path.ends_with(".json") &&
         !path.starts_with('/') && path.find("..") == path.npos &&
         std::all_of(path.begin(), path.end(), is_data_path_char) && !names_a_device(path);
}

std::optional<Json> read_cached_json(const std::filesystem::path& file) {
  // A copy larger than any download could be was not written by us: damaged.
  auto bytes = read_whole_file(file, body_limit);
  if (!bytes) return std::nullopt;
  auto value = parse_json_document(*bytes);
  if (!value) return std::nullopt;
  return std::move(*value);
}

DataSource default_data_source() {
  return {data_client, std::string(EMBERGLOW_SITE_ORIGIN) + "/wall/data/"};
}

namespace {

Result<Json> fetch_once(const std::filesystem::path& cache_root, const std::string& path,
                        const DataSource& source) {
  const auto file = cache_root / path;
  if (is_fresh(file, max_cache_age(path))) {
    if (auto cached = read_cached_json(file)) return std::move(*cached);
  }

  BodyCollector collector(path);
  if (auto got = download(source, path, collector); !got) {
    if (auto cached = read_cached_json(file)) return std::move(*cached);  // any age
    return std::unexpected(std::move(got.error()));
  }
  // A body that is not JSON is the site's fault, not the network's: it is
  // reported even when an older copy exists, and that copy stays untouched.
  auto value = parse_json_document(collector.body);
  if (!value) return std::unexpected(path + ": " + value.error());
  (void)store_cached_body(cache_root, file, collector.body);  // a side path
  return value;
}

}  // namespace

Result<Json> fetch_wall_data(const std::filesystem::path& cache_root, const std::string& path,
                             const DataSource& source) {
  if (!is_valid_data_path(path)) return std::unexpected("bad path: " + path);
  // The pages of every monitor ask for the same files at nearly the same
  // moment: one download (and one cache write) answers them all.
  static SingleFlight<Result<Json>> fetches;
  const std::string key = cache_root.string() + '\n' + source.base_url + path;
  return fetches.run(key, [&] { return fetch_once(cache_root, path, source); });
}

Result<Json> fetch_wall_data(const std::filesystem::path& cache_root, const std::string& path) {
  return fetch_wall_data(cache_root, path, default_data_source());
}

}  // namespace eg
