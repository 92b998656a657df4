// What only the WinHTTP transport has: its reading of the proxy variables,
// its own certificate check, and its idle limit.
#include <windows.h>
#include <wincrypt.h>
#include <winsock2.h>

#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "base/files.h"
#include "data/data_source.h"
#include "data/local_site.h"
#include "data/root_certificates.h"
#include "platform/windows/http/server_trust.h"
#include "platform/windows/http/winhttp_client.h"
#include "platform/windows/win32_text.h"

namespace eg::win32 {
namespace {

// `env` is the whole environment of a case: a variable left out of the map is unset, while one
// mapped to "" is set but empty. `expected` has three outcomes: an address, no address (connect
// directly), or an error.
struct ProxyCase {
  const char* name;
  std::map<std::string, std::string> env;
  std::string host;
  Result<std::optional<std::string>> expected;
};

// GoogleTest finds this overload through the namespace of ProxyCase and prints the case's name on
// failure instead of the raw bytes of the struct.
void PrintTo(const ProxyCase& c, std::ostream* os) { *os << c.name; }

class ProxyRule : public ::testing::TestWithParam<ProxyCase> {};

// The rule takes its lookup as an argument, so no case reads or changes the real environment and
// the order of the cases does not matter.
TEST_P(ProxyRule, PicksTheProxyOrNone) {
  const auto& c = GetParam();
  const EnvLookup env = [&](const char* name) -> std::optional<std::string> {
    const auto found = c.env.find(name);
    // An absent name must give nullopt and not "", because the cases tell unset and empty
    // variables apart.
    if (found == c.env.end()) return std::nullopt;
    return found->second;
  };
  EXPECT_EQ(proxy_for_host(c.host, env), c.expected);
}

using Env = std::map<std::string, std::string>;
// A success that holds no address. It is not the same as `refused`, which puts the error in the
// outer Result.
const std::optional<std::string> direct;
std::optional<std::string> via(const char* address) { return address; }
Result<std::optional<std::string>> refused(const char* text) { return std::unexpected(text); }

INSTANTIATE_TEST_SUITE_P(
    Cases, ProxyRule,
    ::testing::Values(
        ProxyCase{"none", {}, "a.example", direct},
        ProxyCase{"lower_case_first",
                  Env{{"https_proxy", "http://lower:1"}, {"HTTPS_PROXY", "http://upper:2"}},
                  "a.example", via("lower:1")},
        ProxyCase{"empty_lower_case_is_unset", Env{{"https_proxy", ""}, {"HTTPS_PROXY", "upper:2"}},
                  "a.example", via("upper:2")},
        ProxyCase{"https_before_all", Env{{"ALL_PROXY", "all:1"}, {"HTTPS_PROXY", "https:2"}},
                  "a.example", via("https:2")},
        ProxyCase{"all_proxy", Env{{"all_proxy", "http://all:3128/"}}, "a.example",
                  via("all:3128")},
        ProxyCase{"http_proxy_is_not_for_https", Env{{"http_proxy", "p:1"}, {"HTTP_PROXY", "p:1"}},
                  "a.example", direct},
        ProxyCase{"default_port", Env{{"https_proxy", "http://proxy.lan"}}, "a.example",
                  via("proxy.lan:1080")},
        ProxyCase{"ipv6_proxy", Env{{"https_proxy", "http://[::1]"}}, "a.example",
                  via("[::1]:1080")},
        ProxyCase{"no_proxy_exact", Env{{"https_proxy", "p:1"}, {"no_proxy", "a.example"}},
                  "a.example", direct},
        ProxyCase{"no_proxy_any_case", Env{{"https_proxy", "p:1"}, {"NO_PROXY", "A.Example"}},
                  "a.EXAMPLE", direct},
        ProxyCase{"no_proxy_domain", Env{{"https_proxy", "p:1"}, {"NO_PROXY", "x.org, example"}},
                  "www.a.example", direct},
        ProxyCase{"no_proxy_leading_dot", Env{{"https_proxy", "p:1"}, {"NO_PROXY", ".example"}},
                  "a.example", direct},
        ProxyCase{"no_proxy_suffix_is_not_a_domain",
                  Env{{"https_proxy", "p:1"}, {"NO_PROXY", "example"}}, "badexample", via("p:1")},
        ProxyCase{"no_proxy_star", Env{{"https_proxy", "p:1"}, {"no_proxy", "*"}}, "a.example",
                  direct},
        ProxyCase{"other_scheme", Env{{"https_proxy", "socks5://p:1"}}, "a.example",
                  refused("https_proxy: socks5:// proxies are not supported")},
        ProxyCase{"credentials", Env{{"ALL_PROXY", "http://u:pw@p:1"}}, "a.example",
                  refused("all_proxy: proxy credentials are not supported")}),
    [](const auto& info) { return std::string(info.param.name); });

// An unreadable file gives empty text here; it shows up later as a Certificate whose context is
// null, which the tests assert against.
std::string site_pem() {
  return read_whole_file(testing::LocalSite::get().ca_folder() / "server.pem").value_or("");
}

// A certificate from PEM text; by default the site's own, as the server sends
// it (without its CA).
class Certificate {
 public:
  // Decoding takes two calls: the first, with no buffer, only asks for the size, and the second
  // fills `der`. Text that is not PEM leaves `der` empty, so no context can be made and `get`
  // returns null.
  explicit Certificate(const std::string& pem = site_pem()) {
    DWORD size = 0;
    std::string der;
    if (CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr,
                             nullptr)) {
      der.resize(size);
      CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER,
                           reinterpret_cast<BYTE*>(der.data()), &size, nullptr, nullptr);
    }
    // The second call sets `size` to the bytes really written, so the length comes from there and
    // not from the buffer.
    context_ = CertCreateCertificateContext(
        X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()), static_cast<DWORD>(size));
  }
  // Windows accepts a null context here, so a failed decode needs no check. Copying is deleted
  // because two owners would free the same context twice.
  ~Certificate() { CertFreeCertificateContext(context_); }
  Certificate(const Certificate&) = delete;
  Certificate& operator=(const Certificate&) = delete;

  PCCERT_CONTEXT get() const { return context_; }
  // A copy of the certificate's DER bytes, the form `same_server_certificate` compares. Without a
  // context it is empty, which that function treats as nothing checked.
  std::string encoded() const {
    if (!context_) return {};
    return {reinterpret_cast<const char*>(context_->pbCertEncoded), context_->cbCertEncoded};
  }

 private:
  PCCERT_CONTEXT context_ = nullptr;
};

TEST(ServerTrust, AcceptsOnlyChainsToItsRootsForTheNamedHost) {
  auto& site = testing::LocalSite::get();
  const Certificate certificate;
  ASSERT_NE(certificate.get(), nullptr);

  const ServerTrust local_ca(site.ca_pem());
  const auto accepted = local_ca.check(certificate.get(), L"localhost");
  // The message after << is evaluated only when the expectation fails, so `error()` is not called
  // on a successful result.
  EXPECT_TRUE(accepted.has_value()) << accepted.error();
  EXPECT_EQ(local_ca.check(certificate.get(), L"other.example"),
            Status(std::unexpected("server certificate refused: the certificate does not name "
                                   "this host")));

  // Wine's own policy check lets a chain to an unknown authority through;
  // the built-in set must not, even with the CA in the user's root store.
  const testing::SystemTrustsLocalCa system_trust(site);
  // Without this the refusal below would prove nothing: it has to happen while the user's root
  // store does hold the CA.
  ASSERT_EQ(system_trust.problem(), "");
  const ServerTrust builtin(builtin_root_certificates());
  EXPECT_EQ(builtin.check(certificate.get(), L"localhost"),
            Status(std::unexpected("server certificate refused: the certificate chain does not "
                                   "end at a trusted root authority")));
}

// Text without a certificate has to fail in the constructor, so an object with an empty root set
// never comes into being.
TEST(ServerTrust, NeedsAtLeastOneRoot) {
  EXPECT_THROW(ServerTrust("no certificates here"), std::runtime_error);
}

// A GET made with WinHTTP alone (no trust check of ours), answered or not.
class RawGet {
 public:
  RawGet(const std::wstring& url, bool send) {
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    // A length of -1 with a null pointer asks for a pointer into `url` instead of a copy. Those
    // parts are not null-terminated, hence the two strings built from pointer and length below.
    parts.dwHostNameLength = parts.dwUrlPathLength = static_cast<DWORD>(-1);
    // On a bad address all handles stay null and `answered_` stays false, which the destructor
    // copes with.
    if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) return;
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    const std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    session_ = WinHttpOpen(L"test", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                           WINHTTP_NO_PROXY_BYPASS, 0);
    connection_ = WinHttpConnect(session_, host.c_str(), parts.nPort, 0);
    request_ = WinHttpOpenRequest(connection_, L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                  WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE);
    // The local CA is unknown to the system, so the request would fail without this flag. It must
    // be set before sending, and it excuses only the unknown authority: a wrong host name would
    // still end the request.
    DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
    WinHttpSetOption(request_, WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof flags);
    // With `send` false the chain stops at once: the request handle is open, but no handshake took
    // place and it has no server certificate to read.
    answered_ = send &&
                WinHttpSendRequest(request_, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                   WINHTTP_NO_REQUEST_DATA, 0, 0, 0) &&
                WinHttpReceiveResponse(request_, nullptr);
  }
  ~RawGet() {
    // Handles are closed in the reverse order of opening, the request before the connection and
    // session it came from.
    for (HINTERNET h : {request_, connection_, session_})
      if (h) WinHttpCloseHandle(h);
  }
  RawGet(const RawGet&) = delete;
  RawGet& operator=(const RawGet&) = delete;

  HINTERNET request() const { return request_; }
  bool answered() const { return answered_; }

 private:
  HINTERNET session_ = nullptr, connection_ = nullptr, request_ = nullptr;
  bool answered_ = false;
};

TEST(WinHttpClient, AnAnswerCountsOnlyFromTheServerWhoseCertificateWasChecked) {
  auto& site = testing::LocalSite::get();
  const std::wstring url = win32::to_utf16(site.url("echo") + "answer.json");
  const RawGet answered(url, true);
  ASSERT_TRUE(answered.answered());
  // The CA's certificate is a valid one too, but not the one this server presented, so it stands
  // for a connection that changed between check and answer.
  const Certificate server, authority(site.ca_pem());
  ASSERT_FALSE(server.encoded().empty());
  ASSERT_FALSE(authority.encoded().empty());

  const Status changed = std::unexpected(
      "server certificate refused: the answer came from a connection that was not checked");
  EXPECT_EQ(same_server_certificate(answered.request(), server.encoded()), Status());
  EXPECT_EQ(same_server_certificate(answered.request(), authority.encoded()), changed);
  EXPECT_EQ(same_server_certificate(answered.request(), ""), changed) << "nothing was checked";
  // This request has a handle but no certificate, so the failure to read one gets its own message,
  // distinct from a mismatch.
  const RawGet unsent(url, false);
  EXPECT_EQ(same_server_certificate(unsent.request(), server.encoded()),
            Status(std::unexpected("server certificate refused: it could not be read again")));
}

// The port the site saw the request come from.
int client_port(HttpClient& client) {
  auto& site = testing::LocalSite::get();
  // A new cache folder for each call forces a real request; a cache hit would repeat the old port
  // without using a connection.
  testing::TempFolder cache;
  DataSource source{[&]() -> HttpClient& { return client; }, site.url("echo")};
  const auto echo = fetch_wall_data(cache.path(), "idle.json", source);
  // No real port is negative, so the callers' checks for a port above 0 catch a failed fetch.
  if (!echo) return -1;
  return (*echo)["client_port"].get<int>();
}

// A listener that accepts connections (the system completes them) and never
// says a word: a TLS handshake with it stalls.
class SilentServer {
 public:
  SilentServer() {
    WSADATA wsa;
    // Winsock must be started before the first socket call in the process.
    WSAStartup(MAKEWORD(2, 2), &wsa);
    socket_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    // The port in `address` is still 0, so the system picks a free one; `getsockname` then reads
    // back which.
    bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(socket_, 4);
    getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~SilentServer() { closesocket(socket_); }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  std::string url() const { return "https://localhost:" + std::to_string(port_) + "/wall/data/"; }

 private:
  SOCKET socket_ = INVALID_SOCKET;
  int port_ = 0;
};

TEST(WinHttpClient, DeadlineCoversAStalledHandshake) {
  using namespace std::chrono_literals;
  // WinHTTP's own time-outs would wait 30 s for the handshake's answer.
  const SilentServer server;
  // The client's limit of 1 s is what the expected message reports as 1000 ms.
  auto client = make_http_client(testing::LocalSite::get().client_options(1s));
  testing::TempFolder cache;
  DataSource source{[&]() -> HttpClient& { return *client; }, server.url()};
  const auto started = std::chrono::steady_clock::now();
  const auto result = fetch_wall_data(cache.path(), "index.json", source);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(result, Result<Json>(std::unexpected("network: operation timed out after 1000 ms")));
  // Ten seconds leaves room for a slow machine yet stays well under the 30 s that WinHTTP would
  // wait, so passing shows that the client's own deadline ended the call.
  EXPECT_LT(took, 10s);
}

// Wine's ntdll exports this function and the one of Windows does not. The module is loaded in
// every process, so the handle needs no LoadLibrary.
bool under_wine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

TEST(WinHttpClient, ClosesConnectionsIdleForItsLimit) {
  using namespace std::chrono_literals;
  // Windows pools connections per session, and closing the sessions closes
  // them; Wine keeps one pool for the whole process (idle for 30 s at most).
  if (under_wine()) GTEST_SKIP() << "Wine's connection pool does not belong to a session";
  // The 10 s is the request's time limit and the 300 ms the idle limit under test.
  auto client = make_winhttp_client(testing::LocalSite::get().client_options(10s), 300ms);
  const int first = client_port(*client);
  ASSERT_GT(first, 0);
  // An unchanged client port means the same TCP connection served both requests.
  EXPECT_EQ(client_port(*client), first) << "reused within the limit";
  // 400 ms without a request is past the 300 ms limit, so the next fetch must open a new
  // connection, seen as a new port.
  std::this_thread::sleep_for(400ms);
  const int after_idle = client_port(*client);
  // A failed fetch gives -1, which also differs from `first` and would pass the last check by
  // mistake.
  ASSERT_GT(after_idle, 0);
  EXPECT_NE(after_idle, first) << "reused after the idle limit";
}

}  // namespace
}  // namespace eg::win32
