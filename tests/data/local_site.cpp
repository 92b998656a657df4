// The parts of the scenario site that are the same on every system: attaching
// to a running site, addresses and client options.
#include "data/local_site.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "base/files.h"

namespace eg::testing {
namespace {

std::string must_read(const std::filesystem::path& file) {
  auto text = read_whole_file(file);
  if (!text) throw std::runtime_error("cannot read " + file.string());
  return *text;
}

}  // namespace

LocalSite& LocalSite::get() {
  static LocalSite site;
  return site;
}

LocalSite::LocalSite() {
  // The site is on this machine: a proxy from the user's environment must
  // not carry the tests' requests (the proxy tests set their own).
  for (const char* name :
       {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
    unset_env(name);
  const char* shared = std::getenv("EG_TEST_SITE");
  if (shared && *shared)
    attach(shared);
  else
    start_own();
  ca_pem_ = must_read(ca_folder_ / "ca.pem");
}

LocalSite::~LocalSite() { stop_own(); }

// The folder tests/data/test_site.sh made: data/, ca/ and "ports".
void LocalSite::attach(const std::filesystem::path& folder) {
  data_root_ = folder / "data";
  ca_folder_ = folder / "ca";
  std::ifstream ports(folder / "ports");
  if (!(ports >> port_ >> proxy_port_))
    throw std::runtime_error("no running test site in " + folder.string());
}

std::string LocalSite::url(const std::string& route, const std::string& host) const {
  return "https://" + host + ":" + std::to_string(port_) + "/" + route + "/";
}

HttpClientOptions LocalSite::client_options(std::chrono::milliseconds timeout) const {
  return {timeout, ca_pem_};
}

}  // namespace eg::testing
