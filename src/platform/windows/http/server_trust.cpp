// Chain building and the SSL policy check with an exclusive-root engine.
#include "platform/windows/http/server_trust.h"

#include <cstddef>
#include <stdexcept>

#include "platform/windows/win32_text.h"

namespace eg::win32 {
namespace {

// Decides whether a server certificate is accepted, using only the root authorities given as PEM
// text. The constructor loads them into a memory store and builds a chain engine that has this
// store as its exclusive root. check then builds a chain with that engine, has check_anchor
// confirm that it ends in the store, and finally applies the SSL policy for the host name. The
// store and the engine live as long as the object, and every later check uses both.
constexpr std::string_view pem_begin = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view pem_end = "-----END CERTIFICATE-----";

// Adds every PEM certificate of `pem` to `store`; the number added.
int add_pem_certificates(HCERTSTORE store, std::string_view pem) {
  int added = 0;
  for (std::size_t begin = pem.find(pem_begin); begin != pem.npos;
       begin = pem.find(pem_begin, begin + 1)) {
    const std::size_t end = pem.find(pem_end, begin);
    // A begin mark without an end mark stops the scan, and the certificates added so far stay in
    // the store.
    if (end == pem.npos) break;
    const std::string_view block = pem.substr(begin, end + pem_end.size() - begin);
    DWORD size = 0;
    // The first call only asks for the decoded size and the second fills the buffer. A block that
    // does not decode is skipped, so one bad entry does not lose the rest.
    if (!CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()),
                              CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr))
      continue;
    std::string der(size, '\0');
    if (!CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()),
                              CRYPT_STRING_BASE64HEADER, reinterpret_cast<BYTE*>(der.data()), &size,
                              nullptr, nullptr))
      continue;
    // A certificate already in the store also succeeds here, so duplicates are counted too.
    if (CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING,
                                         reinterpret_cast<const BYTE*>(der.data()), size,
                                         CERT_STORE_ADD_USE_EXISTING, nullptr))
      ++added;
  }
  return added;
}

// Trust failures have no system text under Wine; these read the same everywhere.
std::string trust_failure_text(DWORD code) {
  switch (code) {
    case static_cast<DWORD>(CERT_E_UNTRUSTEDROOT):
    case static_cast<DWORD>(CERT_E_CHAINING):
      return "the certificate chain does not end at a trusted root authority";
    case static_cast<DWORD>(CERT_E_CN_NO_MATCH): return "the certificate does not name this host";
    case static_cast<DWORD>(CERT_E_EXPIRED):
      return "the certificate has expired or is not yet valid";
    case static_cast<DWORD>(CERT_E_WRONG_USAGE): return "the certificate is not meant for servers";
    case static_cast<DWORD>(CRYPT_E_REVOKED): return "the certificate has been revoked";
    case static_cast<DWORD>(TRUST_E_CERT_SIGNATURE):
      return "a certificate's signature does not verify";
    default: return error_description(code);
  }
}

Status refused(DWORD code) {
  return std::unexpected("server certificate refused: " + trust_failure_text(code));
}

}  // namespace

ServerTrust::ServerTrust(std::string_view pem) {
  roots_ = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
  if (!roots_)
    throw std::runtime_error("cannot open a certificate store: " + last_error_description());
  // With no roots at all every server would be refused, so construction fails at once. The store
  // is closed by hand because a destructor does not run after its constructor throws.
  if (add_pem_certificates(roots_, pem) == 0) {
    CertCloseStore(roots_, 0);
    throw std::runtime_error("no root certificate authority could be read");
  }
  CERT_CHAIN_ENGINE_CONFIG config{};
  // Wine accepts only the sizes up to hExclusiveTrustedPeople (80 bytes on
  // x64); mingw's sizeof adds dwExclusiveFlags, which we do not use.
  config.cbSize = offsetof(CERT_CHAIN_ENGINE_CONFIG, dwExclusiveFlags);
  config.hExclusiveRoot = roots_;
  // Intermediates the server did not send are not fetched, as on Linux.
  config.dwFlags = CERT_CHAIN_CACHE_ONLY_URL_RETRIEVAL;
  if (!CertCreateCertificateChainEngine(&config, &engine_)) {
    // The error text is taken before the store is closed, since that call could change the last
    // error.
    const std::string reason = last_error_description();
    CertCloseStore(roots_, 0);
    throw std::runtime_error("cannot create the certificate chain engine: " + reason);
  }
}

Status ServerTrust::check_anchor(PCCERT_CHAIN_CONTEXT chain) const {
  constexpr DWORD unanchored = CERT_TRUST_IS_PARTIAL_CHAIN | CERT_TRUST_IS_UNTRUSTED_ROOT;
  if (chain->TrustStatus.dwErrorStatus & unanchored || chain->cChain == 0)
    return refused(static_cast<DWORD>(CERT_E_UNTRUSTEDROOT));
  const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
  if (simple->cElement == 0) return refused(static_cast<DWORD>(CERT_E_UNTRUSTEDROOT));
  // Elements run from the server's certificate to the end of the chain, so the last one is the
  // anchor. With three elements it is index 2.
  PCCERT_CONTEXT anchor = simple->rgpElement[simple->cElement - 1]->pCertContext;
  PCCERT_CONTEXT ours =
      CertFindCertificateInStore(roots_, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, anchor, nullptr);
  if (!ours) return refused(static_cast<DWORD>(CERT_E_UNTRUSTEDROOT));
  // The search returns a context with its own reference, which has to be released; only its
  // existence mattered.
  CertFreeCertificateContext(ours);
  return {};
}

ServerTrust::~ServerTrust() {
  // The engine was built on the store, so it goes first.
  CertFreeCertificateChainEngine(engine_);
  CertCloseStore(roots_, 0);
}

// Success means that the chain was built, ends at one of our roots and passes the SSL policy for
// the host. The chain context is freed on every path once it has been obtained.
Status ServerTrust::check(PCCERT_CONTEXT certificate, const std::wstring& host) const {
  char server_auth[] = szOID_PKIX_KP_SERVER_AUTH;
  char* usages[] = {server_auth};
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  para.RequestedUsage.Usage.cUsageIdentifier = 1;
  para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  // The certificate's own store is passed as an extra source of intermediates. Success here only
  // means that a chain was built; its faults are recorded in its trust status and judged below.
  if (!CertGetCertificateChain(engine_, certificate, nullptr, certificate->hCertStore, &para,
                               CERT_CHAIN_CACHE_ONLY_URL_RETRIEVAL, nullptr, &chain))
    return std::unexpected("server certificate refused: " + last_error_description());

  // Our own look at where the chain ends: Wine's SSL policy passes a chain
  // that stops at an authority it does not know.
  const Status ends_at_our_root = check_anchor(chain);
  if (!ends_at_our_root) {
    CertFreeCertificateChain(chain);
    return ends_at_our_root;
  }

  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
  ssl.cbSize = sizeof ssl;
  ssl.dwAuthType = AUTHTYPE_SERVER;
  // The structure wants a non-const pointer. It points into the caller's string, which outlives
  // the policy call.
  ssl.pwszServerName = const_cast<wchar_t*>(host.c_str());
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof policy;
  policy.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  const BOOL checked =
      CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status);
  CertFreeCertificateChain(chain);
  // The return value only tells whether the policy could be evaluated. The verdict is in
  // status.dwError, where an expired certificate or a wrong host name shows up, so both have to be
  // tested.
  if (!checked) return std::unexpected("server certificate refused: " + last_error_description());
  if (status.dwError != 0) return refused(status.dwError);
  return {};
}

}  // namespace eg::win32
