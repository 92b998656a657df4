// The scenario HTTPS site of the data service tests (scenario_server.py),
// with a local CA made for it.
#pragma once

#include <filesystem>
#include <string>

#include "data/http_client.h"
#include "settings/temp_folder.h"

namespace eg::testing {

class LocalSite {
 public:
  // On first use: the site that CTest started for the whole run when
  // EG_TEST_SITE names its folder (the Windows build under Wine, whose
  // programs cannot start and watch a host process), else a site of this
  // test process's own. An own site stops when the test process ends.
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
  // The folder with ca.pem, server.pem and server.key.
  const std::filesystem::path& ca_folder() const { return ca_folder_; }

  ~LocalSite();

 private:
  LocalSite();
  void attach(const std::filesystem::path& folder);
  void start_own();  // one file per system
  void stop_own();

  TempFolder folder_;
  std::filesystem::path data_root_;
  std::filesystem::path ca_folder_;
  std::string ca_pem_;
  int port_ = 0;
  int proxy_port_ = 0;
  int pid_ = -1;
  int stdin_fd_ = -1;
};

// Host name that only the site's proxy can reach; the site's certificate names it.
inline constexpr char proxied_host[] = "proxied.test";

// Sets or clears an environment variable of this process, where the
// transports read their proxies.
void set_env(const char* name, const std::string& value);
void unset_env(const char* name);

// For its lifetime, the system's own trust settings accept the local CA: the
// variables OpenSSL reads on Linux, the user's root store on Windows. A
// client with the built-in roots must refuse the site all the same.
class SystemTrustsLocalCa {
 public:
  explicit SystemTrustsLocalCa(const LocalSite& site);
  ~SystemTrustsLocalCa();
  SystemTrustsLocalCa(const SystemTrustsLocalCa&) = delete;
  SystemTrustsLocalCa& operator=(const SystemTrustsLocalCa&) = delete;

  // Empty when the system now trusts the site, as far as it can be asked;
  // else what went wrong.
  const std::string& problem() const { return problem_; }

 private:
  TempFolder folder_;
  std::string problem_;
  void* added_ = nullptr;  // the store's copy of the CA (Windows)
};

}  // namespace eg::testing
