// The scenario site under Wine: CTest starts it on the host for the whole run
// (tests/data/test_site.sh), since a Windows program cannot watch a host
// process. System trust here is the user's root store.
#include <windows.h>
#include <wincrypt.h>
#include <winsock2.h>

#include <stdexcept>

#include "base/files.h"
#include "data/local_site.h"

namespace eg::testing {
namespace {

std::wstring wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// The DER bytes of the first certificate of a PEM file.
std::string pem_to_der(const std::string& pem) {
  DWORD size = 0;
  if (!CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr,
                            nullptr))
    return {};
  std::string der(size, '\0');
  CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER,
                       reinterpret_cast<BYTE*>(der.data()), &size, nullptr, nullptr);
  return der;
}

// Whether the system's default chain engine accepts `server_pem` for localhost.
std::string system_verdict(const std::string& server_pem) {
  const std::string der = pem_to_der(server_pem);
  PCCERT_CONTEXT server = CertCreateCertificateContext(
      X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()), static_cast<DWORD>(der.size()));
  if (!server) return "cannot read the site's certificate";
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  std::string verdict;
  if (!CertGetCertificateChain(nullptr, server, nullptr, nullptr, &para, 0, nullptr, &chain)) {
    verdict = "the system built no chain";
  } else {
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
    ssl.cbSize = sizeof ssl;
    ssl.dwAuthType = AUTHTYPE_SERVER;
    ssl.pwszServerName = const_cast<wchar_t*>(L"localhost");
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    policy.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof status;
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status) ||
        status.dwError != 0)
      verdict = "the system store does not trust the site (policy error " +
                std::to_string(status.dwError) + ")";
    CertFreeCertificateChain(chain);
  }
  CertFreeCertificateContext(server);
  return verdict;
}

}  // namespace

void LocalSite::start_own() {
  throw std::runtime_error(
      "EG_TEST_SITE is not set: under Wine the test site runs on the host, started by CTest");
}

void LocalSite::stop_own() {}

std::string LocalSite::offline_url() {
  // A port that was free a moment ago: bound, read and released.
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  const SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  closesocket(s);
  return "https://localhost:" + std::to_string(ntohs(address.sin_port)) + "/wall/data/";
}

void set_env(const char* name, const std::string& value) {
  SetEnvironmentVariableW(wide(name).c_str(), wide(value).c_str());
}

void unset_env(const char* name) { SetEnvironmentVariableW(wide(name).c_str(), nullptr); }

// Wine adds to the user's root store silently; Windows would ask the user.
SystemTrustsLocalCa::SystemTrustsLocalCa(const LocalSite& site) {
  const std::string der = pem_to_der(site.ca_pem());
  HCERTSTORE root =
      CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
  PCCERT_CONTEXT added = nullptr;
  if (!root || !CertAddEncodedCertificateToStore(
                   root, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                   static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, &added)) {
    problem_ = "cannot add the local CA to the user's root store";
  } else {
    added_ = const_cast<CERT_CONTEXT*>(added);
    const auto server = read_whole_file(site.ca_folder() / "server.pem");
    problem_ = server ? system_verdict(*server) : "cannot read server.pem";
  }
  if (root) CertCloseStore(root, 0);
}

SystemTrustsLocalCa::~SystemTrustsLocalCa() {
  // Deleting frees the context too.
  if (added_) CertDeleteCertificateFromStore(static_cast<PCCERT_CONTEXT>(added_));
}

}  // namespace eg::testing
