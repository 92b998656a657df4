// fetch_wall_data against the local HTTPS site: freshness, downloads, cache
// writes, every failure and its fallback, limits, concurrent fetches.
#include <atomic>
#include <latch>
#include <set>
#include <thread>
#include <vector>

#include "data/fetch_fixture.h"
#include "data/wall_data.h"

namespace eg::testing {
namespace {

const Json site_value = {{"from", "site"}};
const Json cache_value = {{"from", "cache"}};
// Written with its own spacing, so a re-serialised copy would show.
const std::string site_bytes = "{ \"from\" :\n  \"site\" }\n";
const std::string cache_bytes = R"({"from": "cache"})";

constexpr std::uint64_t limit = 64ull * 1024 * 1024;

// ---- freshness ----

struct AgeCase {
  const char* name;
  std::string path;
  std::chrono::seconds age;
  Json expected;
};

void PrintTo(const AgeCase& c, std::ostream* os) { *os << c.name; }

class CacheAge : public FetchTest, public ::testing::WithParamInterface<AgeCase> {};

TEST_P(CacheAge, DecidesBetweenCacheAndDownload) {
  const auto& c = GetParam();
  put_site(c.path, site_bytes);
  put_cached(c.path, cache_bytes, c.age);

  const auto result = fetch(site.url("wall/data"), c.path);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(*result, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Ages, CacheAge,
    ::testing::Values(AgeCase{"index_just_fresh", "index.json", 21599s, cache_value},
                      AgeCase{"index_stale", "index.json", 21600s, site_value},
                      AgeCase{"nested_index_is_not_special", "p/1/index.json", 21600s, cache_value},
                      AgeCase{"data_file_just_fresh", "cloud/de_nuke.json", 604799s, cache_value},
                      AgeCase{"data_file_stale", "cloud/de_nuke.json", 604800s, site_value},
                      AgeCase{"brand_new", "p/7/de_inferno.json", 0s, cache_value},
                      AgeCase{"dated_in_the_future", "index.json", -3600s, site_value}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FetchTest, DownloadStoresTheExactBytesWithAFreshTime) {
  put_site("p/42/de_mirage.json", site_bytes);
  put_cached("p/42/de_mirage.json", cache_bytes, 30 * 24h);

  const auto result = fetch(site.url("wall/data"), "p/42/de_mirage.json");
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(*result, site_value);
  EXPECT_EQ(cached_text("p/42/de_mirage.json"), site_bytes);
  EXPECT_EQ(part_files(), std::vector<std::string>{});
  const auto age = std::filesystem::file_time_type::clock::now() -
                   std::filesystem::last_write_time(cached("p/42/de_mirage.json"));
  EXPECT_LT(age, 60s);

  // The new copy is fresh now: the site may change without being asked.
  put_site("p/42/de_mirage.json", R"({"from": "site, later"})");
  EXPECT_EQ(fetch(site.url("wall/data"), "p/42/de_mirage.json"), site_value);
}

TEST_F(FetchTest, DownloadCreatesTheCacheFolders) {
  put_site("p/1/2/3.json", "[1, 2, 3]");
  EXPECT_EQ(fetch(site.url("wall/data"), "p/1/2/3.json"), Json({1, 2, 3}));
  EXPECT_EQ(cached_text("p/1/2/3.json"), "[1, 2, 3]");
}

TEST_F(FetchTest, AnyJsonValueIsData) {
  for (const auto& [path, text, value] :
       {std::tuple<std::string, std::string, Json>{"s.json", "\"text\"", "text"},
        {"n.json", " 12.5 ", 12.5},
        {"null.json", "null", nullptr},
        {"utf8.json", "[\"caf\xC3\xA9\"]", Json::array({"caf\xC3\xA9"})}}) {
    put_site(path, text);
    EXPECT_EQ(fetch(site.url("wall/data"), path), value) << path;
  }
}

// ---- failures: the error without a cached copy, the copy with one ----

struct FailureCase {
  const char* name;
  std::string route;  // with the local site's address in front
  // The exact text, where "*" stands for any text: each transport words its
  // own failures after "network: ".
  std::string error;
  std::chrono::milliseconds timeout = 10s;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// `text` matches `pattern` with each "*" standing for any run of characters.
bool matches(std::string_view pattern, std::string_view text) {
  const std::size_t star = pattern.find('*');
  if (star == pattern.npos) return pattern == text;
  if (!text.starts_with(pattern.substr(0, star))) return false;
  text.remove_prefix(star);
  pattern.remove_prefix(star + 1);
  for (std::size_t skip = 0; skip <= text.size(); ++skip)
    if (matches(pattern, text.substr(skip))) return true;
  return false;
}

class FailedDownload : public FetchTest, public ::testing::WithParamInterface<FailureCase> {
 protected:
  Result<Json> fetch_case() {
    const auto& c = GetParam();
    const auto base = c.route == "offline" ? LocalSite::offline_url() : site.url(c.route);
    auto case_client = make_http_client(site.client_options(c.timeout));
    return fetch_with(*case_client, base, "index.json");
  }
};

TEST_P(FailedDownload, GivesItsErrorWithoutACopy) {
  const auto& expected = GetParam().error;
  const auto result = fetch_case();
  ASSERT_FALSE(result.has_value()) << result->dump();
  EXPECT_TRUE(matches(expected, result.error())) << result.error();
  EXPECT_FALSE(std::filesystem::exists(cached("index.json")));
  EXPECT_EQ(part_files(), std::vector<std::string>{});
}

TEST_P(FailedDownload, FallsBackToACopyOfAnyAge) {
  put_cached("index.json", cache_bytes, 400 * 24h);
  const auto result = fetch_case();
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(*result, cache_value);
  EXPECT_EQ(cached_text("index.json"), cache_bytes);
}

TEST_P(FailedDownload, FallsBackToACopyDatedInTheFuture) {
  put_cached("index.json", cache_bytes, -48h);
  const auto result = fetch_case();
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(*result, cache_value);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FailedDownload,
    ::testing::Values(
        FailureCase{"offline", "offline", "network: *"},
        FailureCase{"missing_file", "wall/data", "index.json: HTTP 404 Not Found"},
        FailureCase{"status_404", "status/404", "index.json: HTTP 404 Not Found"},
        FailureCase{"status_500", "status/500", "index.json: HTTP 500 Internal Server Error"},
        FailureCase{"status_503", "status/503", "index.json: HTTP 503 Service Unavailable"},
        FailureCase{"unknown_status", "status/599", "index.json: HTTP 599 <unknown status code>"},
        FailureCase{"redirect_not_followed", "status/304", "index.json: HTTP 304 Not Modified"},
        FailureCase{"declared_over_limit", "declare/67108865", "index.json: too large"},
        FailureCase{"declared_far_over_limit", "declare/9000000000000", "index.json: too large"},
        // 64 MiB through TLS takes seconds under Wine on a busy machine.
        FailureCase{"undeclared_over_limit", "chunked/67108865", "index.json: too large", 60s},
        FailureCase{"too_many_redirects", "redirect/11", "network: *"},
        FailureCase{"redirect_to_plain_http", "redirect-http", "network: *"},
        FailureCase{"body_cut_short", "cut", "network: *"},
        FailureCase{"slow_answer_times_out", "slow/5000", "network: *timed out*", 1s},
        FailureCase{"slow_body_times_out", "trickle/50", "network: *timed out*", 1s}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FetchTest, UntrustedServerIsANetworkFailure) {
  // A client with the built-in roots does not know the local test CA.
  auto public_roots = make_http_client(default_client_options());
  const auto result = fetch_with(*public_roots, site.url("wall/data"), "index.json");
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().starts_with("network: ")) << result.error();
  EXPECT_NE(result.error().find("certificate"), std::string::npos) << result.error();
}

// ---- a body that is not JSON ----

TEST_F(FetchTest, HtmlBodyIsAnErrorEvenWithACopy) {
  put_cached("index.json", cache_bytes, 30 * 24h);
  const auto result = fetch(site.url("html"), "index.json");
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().starts_with("index.json: ")) << result.error();
  EXPECT_NE(result.error().find("line 1, column 1"), std::string::npos) << result.error();
  EXPECT_EQ(cached_text("index.json"), cache_bytes) << "the copy stays as it was";
  EXPECT_EQ(part_files(), std::vector<std::string>{});

  // Once the site sends JSON again, the next call succeeds and replaces it.
  put_site("index.json", site_bytes);
  EXPECT_EQ(fetch(site.url("wall/data"), "index.json"), site_value);
  EXPECT_EQ(cached_text("index.json"), site_bytes);
}

TEST_F(FetchTest, JsonFaultsNameLineAndColumn) {
  using namespace std::string_literals;
  for (const auto& [text, where] : {std::pair{"{\"a\": 1}\n{\"b\": 2}"s, "line 2, column 1"s},
                                    {"[1,\n 2,\n ]"s, "line 3, column 2"s},
                                    {"[1, 2]\n\0"s, "line 2, column 1"s},
                                    {""s, "line 1, column 1"s}}) {
    put_site("bad.json", text);
    const auto result = fetch(site.url("wall/data"), "bad.json");
    ASSERT_FALSE(result.has_value()) << text;
    EXPECT_TRUE(result.error().starts_with("bad.json: ")) << result.error();
    EXPECT_NE(result.error().find(where), std::string::npos) << result.error();
  }
}

// A body the reader must refuse by shape or range is the site's fault: no
// cache write, and an older copy is not served in its place.
TEST_F(FetchTest, HostileBodiesAreJsonFaultsWithThePath) {
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  for (const auto& [text, fault] : {std::pair{deep, "nested deeper than 32 levels"},
                                    {std::string("{\"n\": 1e999}"), "number overflow"}}) {
    put_cached("p/1/de_nuke.json", cache_bytes, 30 * 24h);
    put_site("p/1/de_nuke.json", text);
    const auto result = fetch(site.url("wall/data"), "p/1/de_nuke.json");
    ASSERT_FALSE(result.has_value()) << fault;
    EXPECT_TRUE(result.error().starts_with("p/1/de_nuke.json: ")) << result.error();
    EXPECT_NE(result.error().find(fault), std::string::npos) << result.error();
    EXPECT_EQ(cached_text("p/1/de_nuke.json"), cache_bytes) << fault;
  }
}

// A cached copy the reader refuses counts as damaged: a fresh copy is
// downloaded instead, at every start, rather than crashing or throwing.
TEST_F(FetchTest, HostileCachedCopiesAreReplaced) {
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  for (const std::string& text : {deep, std::string("[1e999]")}) {
    put_cached("index.json", text, 10s);
    put_site("index.json", site_bytes);
    Result<Json> result;
    ASSERT_NO_THROW(result = fetch(site.url("wall/data"), "index.json"));
    EXPECT_EQ(result, site_value);
    EXPECT_EQ(cached_text("index.json"), site_bytes);
  }
}

// ---- limits and redirects that pass ----

TEST_F(FetchTest, BodyOfExactlyTheLimitPasses) {
  // 64 MiB through TLS takes seconds under Wine on a busy machine.
  auto patient = make_http_client(site.client_options(60s));
  for (const std::string route : {"sized/67108864", "chunked/67108864"}) {
    const auto result = fetch_with(*patient, site.url(route), "big.json");
    ASSERT_TRUE(result.has_value()) << route << ": " << result.error();
    EXPECT_EQ(*result, Json::array()) << route;
    EXPECT_EQ(std::filesystem::file_size(cached("big.json")), limit) << route;
    std::filesystem::remove(cached("big.json"));
  }
}

TEST_F(FetchTest, TenRedirectsInARowAreFollowed) {
  put_site("cloud/de_vertigo.json", site_bytes);
  EXPECT_EQ(fetch(site.url("redirect/10"), "cloud/de_vertigo.json"), site_value);
}

// ---- a damaged cache file ----

TEST_F(FetchTest, DamagedCopyIsNeverServed) {
  const std::string damaged = R"({"from": "cac)";
  put_cached("index.json", damaged, 10s);  // fresh, but cut short

  const auto offline = fetch(LocalSite::offline_url(), "index.json");
  ASSERT_FALSE(offline.has_value());
  EXPECT_TRUE(offline.error().starts_with("network: ")) << offline.error();

  put_site("index.json", site_bytes);
  EXPECT_EQ(fetch(site.url("wall/data"), "index.json"), site_value);
  EXPECT_EQ(cached_text("index.json"), site_bytes);
}

TEST(ReadCachedJson, GivesNothingForMissingOrBadFiles) {
  TempFolder folder;
  const auto file = [&](const std::string& name, const std::string& text) {
    write_whole_file(folder.path() / name, text);
    return folder.path() / name;
  };
  EXPECT_EQ(read_cached_json(file("ok.json", " {\"a\": [1]} \n")), Json({{"a", {1}}}));
  EXPECT_EQ(read_cached_json(folder.path() / "missing.json"), std::nullopt);
  EXPECT_EQ(read_cached_json(folder.path()), std::nullopt);
  EXPECT_EQ(read_cached_json(file("empty.json", "")), std::nullopt);
  EXPECT_EQ(read_cached_json(file("cut.json", "{\"a\": [1")), std::nullopt);
  EXPECT_EQ(read_cached_json(file("two.json", "{} {}")), std::nullopt);
  EXPECT_EQ(read_cached_json(file("nul.json", std::string("{}\0{}", 5))), std::nullopt);
  // Larger than any download may be: damaged, and not read whole (sparse here).
  const auto huge = file("huge.json", "[]");
  std::filesystem::resize_file(huge, (64ull << 20) + 1);
  EXPECT_EQ(read_cached_json(huge), std::nullopt);
  std::filesystem::resize_file(huge, 64ull << 20);
  EXPECT_EQ(read_cached_json(huge), std::nullopt);  // within the limit, but not JSON
}

// ---- fetches of one path at the same moment ----

TEST_F(FetchTest, ConcurrentFetchesOfOnePathLeaveOneWholeBody) {
  // Every request gets its own body of its own length, and the site sends
  // them all at the same moment, so the cache writes overlap; the cache file
  // must end up as exactly one of the bodies.
  constexpr int fetches = 12;
  std::vector<Result<Json>> results(fetches);
  std::vector<std::thread> threads;
  // Each through its own address (the route ignores the extra part): fetches
  // of one source are merged, those of different sources are not.
  for (int i = 0; i < fetches; ++i)
    threads.emplace_back([&, i] {
      const std::string base = "varied/" + std::to_string(fetches) + "/" + std::to_string(i);
      results[i] = fetch(site.url(base), "cloud/de_many.json");
    });
  for (auto& thread : threads) thread.join();

  std::set<int> numbers;
  for (const auto& result : results) {
    ASSERT_TRUE(result.has_value()) << result.error();
    numbers.insert((*result)["n"].get<int>());
  }
  const auto stored = read_cached_json(cached("cloud/de_many.json"));
  ASSERT_TRUE(stored.has_value()) << "the cache file is cut or mixed";
  const int n = (*stored)["n"].get<int>();
  EXPECT_TRUE(numbers.contains(n));
  for (const auto& element : (*stored)["fill"]) ASSERT_EQ(element.get<int>(), n);
  EXPECT_EQ(part_files(), std::vector<std::string>{});
}

// Counts the requests that reach the real client.
class CountingClient final : public HttpClient {
 public:
  explicit CountingClient(HttpClient& real) : real_(real) {}
  Status get(const std::string& url, ResponseSink& sink) override {
    ++requests;
    return real_.get(url, sink);
  }
  std::atomic<int> requests{0};

 private:
  HttpClient& real_;
};

TEST_F(FetchTest, OnePathAskedForAtOnceIsFetchedOnceForEveryCaller) {
  put_site("cloud/de_once.json", R"({"once": true})");
  CountingClient counting(*client);
  constexpr int callers = 6;
  std::vector<Result<Json>> results(callers);
  std::latch start(callers);
  std::vector<std::thread> threads;
  for (int i = 0; i < callers; ++i)
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      // The site waits 800 ms, so every caller asks while the first fetch runs.
      results[i] = fetch_with(counting, site.url("slow/800"), "cloud/de_once.json");
    });
  for (auto& thread : threads) thread.join();
  for (const auto& result : results) {
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(*result, Json({{"once", true}}));
  }
  EXPECT_EQ(counting.requests.load(), 1);
  // Once answered, the next caller fetches anew (here: from the fresh cache).
  EXPECT_TRUE(fetch_with(counting, site.url("slow/800"), "cloud/de_once.json"));
  EXPECT_EQ(counting.requests.load(), 1);
}

}  // namespace
}  // namespace eg::testing
