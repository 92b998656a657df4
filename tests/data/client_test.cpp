// The HTTPS client's settings as a server sees them, proxies from the
// environment, the shared client, and the command-side entry.
#include <algorithm>
#include <thread>
#include <vector>

#include "data/data_client.h"
#include "data/fetch_fixture.h"
#include "data/root_certificates.h"
#include "lib/commands.h"
#include "settings/folder_shell.h"

namespace eg::testing {
namespace {

TEST_F(FetchTest, RequestCarriesOnlyTheFixedHeaders) {
  const auto echo = fetch(site.url("echo"), "index.json");
  ASSERT_TRUE(echo.has_value()) << echo.error();
  EXPECT_EQ((*echo)["user_agent"], "EMBERGLOW-Desktop/0.1.1");
  EXPECT_EQ((*echo)["accept"], "*/*");
  EXPECT_EQ((*echo)["accept_encoding"], nullptr);
  EXPECT_EQ((*echo)["version"], "HTTP/1.1");
  // WinHTTP also says "Keep-Alive" in words, which HTTP/1.1 implies anyway;
  // nothing else may be added.
  auto names = (*echo)["header_names"];
  if ((*echo)["connection"] == "Keep-Alive")
    names.erase(std::find(names.begin(), names.end(), "Connection"));
  EXPECT_EQ(names, Json({"Accept", "Host", "User-Agent"}));
}

TEST_F(FetchTest, ConnectionIsReusedBetweenRequests) {
  const auto first = fetch(site.url("echo"), "a.json");
  const auto second = fetch(site.url("echo"), "b.json");
  ASSERT_TRUE(first.has_value() && second.has_value());
  EXPECT_EQ((*first)["client_port"], (*second)["client_port"]);
}

// Sets an environment variable for one test.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) { set_env(name, value); }
  ~ScopedEnv() { unset_env(name_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
};

class ProxyFromEnvironment : public FetchTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ProxyFromEnvironment, CarriesTheRequest) {
  // The site's host name resolves nowhere: only the proxy can reach it.
  ScopedEnv proxy(GetParam(), "http://127.0.0.1:" + std::to_string(site.proxy_port()));
  put_site("index.json", R"({"via": "proxy"})");
  const auto result = fetch(site.url("wall/data", proxied_host), "index.json");
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(*result, Json({{"via", "proxy"}}));
}

INSTANTIATE_TEST_SUITE_P(Variables, ProxyFromEnvironment,
                         ::testing::Values("https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"));

TEST_F(FetchTest, NoProxyHostsGoDirect) {
  ScopedEnv proxy("https_proxy", "http://127.0.0.1:" + std::to_string(site.proxy_port()));
  ScopedEnv direct("NO_PROXY", std::string(proxied_host) + ",example.org");
  const auto result = fetch(site.url("wall/data", proxied_host), "index.json");
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().starts_with("network: ")) << result.error();
}

TEST(BuiltInRoots, AreTheOnlyAuthoritiesTrusted) {
  const auto roots = builtin_root_certificates();
  EXPECT_TRUE(roots.starts_with("-----BEGIN CERTIFICATE-----"));
  EXPECT_EQ(default_client_options().root_certificates, roots);
  EXPECT_EQ(default_client_options().total_timeout, std::chrono::seconds(45));

  // Even when the system's own trust accepts the local CA, a client with the
  // built-in roots refuses the local site.
  auto& site = LocalSite::get();
  TempFolder folder;
  SystemTrustsLocalCa system_trust(site);
  ASSERT_EQ(system_trust.problem(), "");
  auto client = make_http_client(default_client_options());
  DataSource source{[&]() -> HttpClient& { return *client; }, site.url("wall/data")};
  const auto result = fetch_wall_data(folder.path() / "wall", "index.json", source);
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().find("certificate"), std::string::npos) << result.error();
}

TEST(DataClient, IsBuiltOnceAndShared) {
  constexpr int callers = 8;
  std::vector<HttpClient*> seen(callers);
  std::vector<std::thread> threads;
  for (int i = 0; i < callers; ++i) threads.emplace_back([&, i] { seen[i] = &data_client(); });
  for (auto& thread : threads) thread.join();
  for (auto* client : seen) EXPECT_EQ(client, seen.front());
  EXPECT_EQ(default_data_source().base_url, EMBERGLOW_SITE_ORIGIN "/wall/data/");
}

TEST(WallDataCommand, UsesTheWallFolderOfTheCache) {
  TempFolder folder;
  FolderShell shell;
  shell.cache_folder = folder.path() / "app.emberglow.desktop";
  std::filesystem::create_directories(folder.path() / "app.emberglow.desktop" / "wall");
  // A fresh copy answers without any network.
  write_whole_file(folder.path() / "app.emberglow.desktop" / "wall" / "index.json", "[7]");
  EXPECT_EQ(wall_data(shell, "index.json"), Json({7}));
  EXPECT_EQ(wall_data(shell, "../x.json"), Result<Json>(std::unexpected("bad path: ../x.json")));
}

TEST(WallDataCommand, GivesTheShellsErrorWithoutACacheFolder) {
  FolderShell shell;  // cache_dir fails with "no cache folder"
  EXPECT_EQ(wall_data(shell, "index.json"), Result<Json>(std::unexpected("no cache folder")));
}

}  // namespace
}  // namespace eg::testing
