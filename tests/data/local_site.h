// The scenario HTTPS site of the data service tests (scenario_server.py),
// with a local CA made for this test process.
#pragma once

#include <filesystem>
#include <string>

#include "data/http_client.h"
#include "settings/temp_folder.h"

namespace eg::testing {

class LocalSite {
 public:
  // Started on first use; stopped when the test process ends.
  static LocalSite& get();

  // "https://<host>:<port>/<route>/": a base URL for fetch_wall_data.
  std::string url(const std::string& route, const std::string& host = "localhost") const;
  // A base URL on which nothing listens.
  static std::string offline_url();

  // Served under /wall/data/.
  const std::filesystem::path& data_root() const { return data_root_; }
  int proxy_port() const { return proxy_port_; }
  // The local CA as PEM, and a client that trusts only it.
  const std::string& ca_pem() const { return ca_pem_; }
  HttpClientOptions client_options(std::chrono::milliseconds timeout) const;

  ~LocalSite();

 private:
  LocalSite();

  TempFolder folder_;
  std::filesystem::path data_root_;
  std::string ca_pem_;
  int port_ = 0;
  int proxy_port_ = 0;
  int pid_ = -1;
  int stdin_fd_ = -1;
};

// Host name that only the site's proxy can reach; the site's certificate names it.
inline constexpr char proxied_host[] = "proxied.test";

}  // namespace eg::testing
