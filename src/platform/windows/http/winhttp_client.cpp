// The WinHTTP transport of the data service's HTTPS client: sessions shared
// by all threads, our own root set, redirects followed here, one deadline per GET.
#include <windows.h>
#include <shlwapi.h>
#include <winhttp.h>
#include <winsock2.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "platform/windows/http/server_trust.h"
#include "platform/windows/http/winhttp_client.h"
#include "platform/windows/win32_text.h"

namespace eg {
namespace win32 {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr wchar_t user_agent[] = L"EMBERGLOW-Desktop/0.1.1";
constexpr int max_redirects = 10;
constexpr DWORD read_chunk = 64 * 1024;

struct HandleCloser {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// WinHTTP's codes have no system text under Wine; these read the same everywhere.
std::string winhttp_fallback_text(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT: return "the operation timed out";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return "the server name could not be resolved";
    case ERROR_WINHTTP_CANNOT_CONNECT: return "could not connect to the server";
    case ERROR_WINHTTP_CONNECTION_ERROR: return "the connection to the server was reset";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: return "the server's response could not be read";
    case ERROR_WINHTTP_SECURE_FAILURE: return "the secure connection could not be set up";
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR: return "the secure channel failed";
    case ERROR_WINHTTP_OPERATION_CANCELLED: return "the operation was cancelled";
    case ERROR_WINHTTP_INVALID_URL: return "the address is not valid";
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME: return "the address's scheme is not supported";
    case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED: return "the server asks for a client certificate";
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID: return "the server certificate has expired";
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
      return "the server certificate does not name this host";
    case ERROR_WINHTTP_SECURE_INVALID_CA:
      return "the server certificate's authority is not trusted";
    case ERROR_WINHTTP_SECURE_INVALID_CERT: return "the server certificate is not valid";
    case ERROR_WINHTTP_HEADER_SIZE_OVERFLOW: return "the server's headers are too large";
    case ERROR_WINHTTP_RESEND_REQUEST: return "the request would have to be sent again";
    // Socket codes that WinHTTP passes on as they are.
    case WSAETIMEDOUT: return "the connection timed out";
    case WSAECONNREFUSED: return "the server refused the connection";
    case WSAECONNRESET: return "the server reset the connection";
    case WSAECONNABORTED: return "the connection was aborted";
    default: return "WinHTTP error " + std::to_string(code);
  }
}

// The system's words where it has them, ours otherwise; never a bare number
// unless the code is unknown to both.
std::string describe(DWORD code) {
  return module_message(L"winhttp.dll", code).value_or(winhttp_fallback_text(code));
}

bool is_time_out(DWORD code) { return code == ERROR_WINHTTP_TIMEOUT || code == WSAETIMEDOUT; }

Status failure(std::string text) { return std::unexpected(std::move(text)); }
Status last_failure() { return failure(describe(GetLastError())); }

// One deadline over every phase of a GET. WinHTTP's time-outs are per phase,
// so each phase is given only the time that is left, and the deadline is
// checked between phases and between body reads. A synchronous call cannot
// be cancelled from another thread, so inside one send (lookup, connect,
// TLS, send) each step may take the time left once more.
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds total) : total_(total), end_(Clock::now() + total) {}

  bool passed() const { return Clock::now() >= end_; }
  Status expired() const {
    return failure("operation timed out after " + std::to_string(total_.count()) + " ms");
  }
  enum class Refresh { always, when_stale };

  // Sets every WinHTTP time-out of the request to the time left. Setting
  // them costs system calls (several per body chunk under Wine), so body
  // reads keep a setting younger than `stale`: a read may then overrun the
  // deadline by that much.
  void limit(HINTERNET request, Refresh refresh = Refresh::always) const {
    const auto now = Clock::now();
    if (refresh == Refresh::when_stale && now - limited_at_ < stale) return;
    limited_at_ = now;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - now);
    // Zero would mean "no time-out" to WinHTTP.
    const int ms = static_cast<int>(std::clamp<long long>(left.count(), 1, INT32_MAX));
    WinHttpSetTimeouts(request, ms, ms, ms, ms);
    // Waiting for the answer's head has a time-out of its own.
    DWORD head_ms = static_cast<DWORD>(ms);
    WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &head_ms, sizeof head_ms);
  }
  // A WinHTTP failure, worded as the deadline when it ran out.
  Status failed() const {
    const DWORD code = GetLastError();
    if (is_time_out(code) || passed()) return expired();
    return failure(describe(code));
  }

 private:
  static constexpr auto stale = 200ms;
  std::chrono::milliseconds total_;
  Clock::time_point end_;
  mutable Clock::time_point limited_at_;
};

// What the certificate check of one request found. The callback runs on the
// thread that sends the request.
struct TrustCheck {
  const ServerTrust& trust;
  std::wstring host;
  bool passed = false;
  std::optional<std::string> refusal;
  bool request_closed = false;
  std::string checked_certificate;  // encoded, of the last check that passed
};

std::string encoded(PCCERT_CONTEXT certificate) {
  return {reinterpret_cast<const char*>(certificate->pbCertEncoded), certificate->cbCertEncoded};
}

// After the TLS handshake and before any request byte goes out: the chain
// must end at one of our roots. WinHTTP itself was told to ignore unknown
// authorities, so this is the only decision about the authority.
void CALLBACK on_request_status(HINTERNET request, DWORD_PTR context, DWORD status, void*,
                                DWORD) noexcept {
  auto* check = reinterpret_cast<TrustCheck*>(context);
  if (status != WINHTTP_CALLBACK_STATUS_SENDING_REQUEST || !check) return;
  try {
    PCCERT_CONTEXT certificate = nullptr;
    DWORD size = sizeof certificate;
    if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &certificate, &size) ||
        !certificate) {
      check->refusal = "server certificate refused: it could not be read";
    } else {
      const auto verdict = check->trust.check(certificate, check->host);
      if (verdict) {
        check->passed = true;
        check->checked_certificate = encoded(certificate);
      } else {
        check->refusal = verdict.error();
      }
      CertFreeCertificateContext(certificate);
    }
  } catch (...) {
    check->refusal = "server certificate refused: the check failed";
  }
  if (check->refusal) {
    check->request_closed = true;
    WinHttpCloseHandle(request);
  }
}

// The parts of an https:// URL that WinHTTP's calls take.
struct Target {
  std::wstring host;
  INTERNET_PORT port = INTERNET_DEFAULT_HTTPS_PORT;
  std::wstring path;  // with the query
};

Result<Target> crack(const std::wstring& url) {
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts))
    return std::unexpected("not a valid address: " + to_utf8(url));
  // Every hop stays on TLS, so a redirect cannot skip the certificate check.
  if (parts.nScheme != INTERNET_SCHEME_HTTPS)
    return std::unexpected("refused to leave HTTPS for " + to_utf8(url));
  Target target;
  target.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  target.port = parts.nPort;
  target.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  target.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (target.path.empty()) target.path = L"/";
  return target;
}

// A header's value; nullopt when the response has none.
std::optional<std::wstring> header(HINTERNET request, DWORD query) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                           WINHTTP_NO_HEADER_INDEX))
    return std::nullopt;
  value.resize(size / sizeof(wchar_t));
  return value;
}

int status_code(HINTERNET request) {
  DWORD status = 0;
  DWORD size = sizeof status;
  WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                      WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
  return static_cast<int>(status);
}

// The declared body length; none for a chunked body. A length too large
// for 64 bits is kept as the largest value, which no limit lets through.
std::optional<std::uint64_t> declared_length(HINTERNET request) {
  if (header(request, WINHTTP_QUERY_TRANSFER_ENCODING)) return std::nullopt;
  const auto text = header(request, WINHTTP_QUERY_CONTENT_LENGTH);
  if (!text) return std::nullopt;
  const std::string digits = to_utf8(*text);
  std::uint64_t length = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
  if (error == std::errc::result_out_of_range) return std::numeric_limits<std::uint64_t>::max();
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return length;
}

bool is_followed_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A Location header made absolute against the address that sent it.
std::wstring resolve(const std::wstring& base, const std::wstring& location) {
  std::wstring combined(base.size() + location.size() + 1, L'\0');
  DWORD size = static_cast<DWORD>(combined.size());
  HRESULT result = UrlCombineW(base.c_str(), location.c_str(), combined.data(), &size, 0);
  if (result == E_POINTER) {  // `size` now holds the length it needs
    combined.resize(size);
    result = UrlCombineW(base.c_str(), location.c_str(), combined.data(), &size, 0);
  }
  if (FAILED(result)) return location;
  combined.resize(size);
  return combined;
}

// One WinHTTP session: its connection pool goes with it.
struct Session {
  Handle handle;
};

// A session going straight to servers, or through `proxy` ("host:port").
// Never the system's proxy settings.
Result<std::shared_ptr<Session>> open_session(const std::string& proxy) {
  const std::wstring proxy_name = to_utf16(proxy);
  Handle handle(proxy.empty() ? WinHttpOpen(user_agent, WINHTTP_ACCESS_TYPE_NO_PROXY,
                                            WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0)
                              : WinHttpOpen(user_agent, WINHTTP_ACCESS_TYPE_NAMED_PROXY,
                                            proxy_name.c_str(), WINHTTP_NO_PROXY_BYPASS, 0));
  if (!handle) return std::unexpected("cannot open a WinHTTP session: " + describe(GetLastError()));
  // Redirects are followed by the client, hop by hop, so that each hop is
  // checked (HTTPS only, proxy, certificate) like the first.
  DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  WinHttpSetOption(handle.get(), WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
  return std::make_shared<Session>(Session{std::move(handle)});
}

// One request of a GET (the first, or one redirect hop).
struct Hop {
  std::shared_ptr<Session> session;
  Handle connection;
  Handle request;
  std::unique_ptr<TrustCheck> check;

  HINTERNET get() const { return request.get(); }
  // After the trust check closed the request itself, it must not be closed again.
  void forget_closed_request() {
    if (check && check->request_closed) (void)request.release();
  }
  ~Hop() {
    forget_closed_request();
    request.reset();  // before its connection
  }
};

void set_dword(HINTERNET handle, DWORD option, DWORD value) {
  WinHttpSetOption(handle, option, &value, sizeof value);
}

class WinHttpClient final : public HttpClient {
 public:
  WinHttpClient(const HttpClientOptions& options, std::chrono::milliseconds idle_limit)
      : options_(options),
        idle_limit_(idle_limit),
        trust_(options.root_certificates),
        last_end_(Clock::now()) {
    auto direct = open_session("");
    if (!direct) throw std::runtime_error(direct.error());
    sessions_.emplace("", std::move(*direct));
  }

  Status get(const std::string& url, ResponseSink& sink) override {
    begin_use();
    // A sink may throw; the client must still count the GET as ended.
    struct EndUse {
      WinHttpClient& client;
      ~EndUse() { client.end_use(); }
    } end{*this};
    return get_through(to_utf16(url), sink);
  }

 private:
  // Pooled connections are not reused after the idle limit: when the client
  // has been idle that long, its sessions are closed, and their connections
  // with them. Sessions in use are never closed.
  void begin_use() {
    std::lock_guard lock(mutex_);
    if (active_ == 0 && Clock::now() - last_end_ >= idle_limit_) sessions_.clear();
    ++active_;
  }

  void end_use() {
    std::lock_guard lock(mutex_);
    --active_;
    last_end_ = Clock::now();
  }

  // One session per way out (direct, or each proxy), shared by all threads:
  // WinHTTP takes a proxy reliably only when a session opens.
  Result<std::shared_ptr<Session>> session_for(const std::string& proxy) {
    std::lock_guard lock(mutex_);
    if (const auto found = sessions_.find(proxy); found != sessions_.end()) return found->second;
    auto opened = open_session(proxy);
    if (opened) sessions_.emplace(proxy, *opened);
    return opened;
  }

  Status get_through(std::wstring url, ResponseSink& sink) {
    const Deadline deadline(options_.total_timeout);
    for (int redirects = 0;; ++redirects) {
      Hop hop;
      if (auto opened = open_hop(url, hop); !opened) return opened;
      if (auto answered = send_and_receive(hop, deadline); !answered) return answered;

      const int status = status_code(hop.get());
      const auto location = header(hop.get(), WINHTTP_QUERY_LOCATION);
      if (!is_followed_redirect(status) || !location) return deliver(hop, status, sink, deadline);
      if (redirects == max_redirects)
        return failure("more than " + std::to_string(max_redirects) + " redirects in a row");
      url = resolve(url, *location);
    }
  }

  Status open_hop(const std::wstring& url, Hop& hop) {
    auto target = crack(url);
    if (!target) return failure(std::move(target.error()));
    auto proxy = proxy_for_host(to_utf8(target->host), process_env);
    if (!proxy) return failure(std::move(proxy.error()));
    auto session = session_for(proxy->value_or(""));
    if (!session) return failure(std::move(session.error()));
    hop.session = std::move(*session);
    hop.connection.reset(
        WinHttpConnect(hop.session->handle.get(), target->host.c_str(), target->port, 0));
    if (!hop.connection) return last_failure();
    const wchar_t* accept[] = {L"*/*", nullptr};
    hop.request.reset(WinHttpOpenRequest(hop.connection.get(), L"GET", target->path.c_str(),
                                         nullptr, WINHTTP_NO_REFERER, accept, WINHTTP_FLAG_SECURE));
    if (!hop.request) return last_failure();
    const HINTERNET request = hop.get();

    // No cookies and no automatic sign-in: the site needs neither, and the
    // user's Windows credentials must never go to it or to a proxy.
    set_dword(request, WINHTTP_OPTION_DISABLE_FEATURE,
              WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_AUTHENTICATION);
    set_dword(request, WINHTTP_OPTION_AUTOLOGON_POLICY, WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH);
    // The system store's verdict on the authority is replaced by ours (see
    // on_request_status); WinHTTP still checks dates and the host name.
    set_dword(request, WINHTTP_OPTION_SECURITY_FLAGS, SECURITY_FLAG_IGNORE_UNKNOWN_CA);

    hop.check = std::make_unique<TrustCheck>(
        TrustCheck{trust_, target->host, false, std::nullopt, false, {}});
    if (WinHttpSetStatusCallback(request, on_request_status, WINHTTP_CALLBACK_FLAG_SEND_REQUEST,
                                 0) == WINHTTP_INVALID_STATUS_CALLBACK)
      return last_failure();
    return {};
  }

  static Status send_and_receive(Hop& hop, const Deadline& deadline) {
    const HINTERNET request = hop.get();
    deadline.limit(request);
    const BOOL sent =
        WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0,
                           reinterpret_cast<DWORD_PTR>(hop.check.get()));
    const DWORD send_error = GetLastError();
    hop.forget_closed_request();
    if (hop.check->refusal) return failure(*hop.check->refusal);
    if (!sent) {
      SetLastError(send_error);
      return deadline.failed();
    }
    // Never read an answer whose sender was not checked.
    if (!hop.check->passed) return failure("server certificate refused: it was not checked");
    if (deadline.passed()) return deadline.expired();
    deadline.limit(request);
    if (!WinHttpReceiveResponse(request, nullptr)) return deadline.failed();
    if (deadline.passed()) return deadline.expired();
    return same_server_certificate(request, hop.check->checked_certificate);
  }

  static Status deliver(Hop& hop, int status, ResponseSink& sink, const Deadline& deadline) {
    const HINTERNET request = hop.get();
    const auto declared = declared_length(request);
    if (sink.on_head(status, declared) == Flow::stop) return {};
    std::vector<char> buffer(read_chunk);
    std::uint64_t received = 0;
    for (;;) {
      deadline.limit(request, Deadline::Refresh::when_stale);
      // Asking first returns as soon as any bytes are there; a read alone
      // may wait for the whole buffer, past the deadline.
      DWORD available = 0;
      if (!WinHttpQueryDataAvailable(request, &available)) return deadline.failed();
      if (deadline.passed()) return deadline.expired();
      DWORD got = 0;
      const DWORD wanted = std::clamp<DWORD>(available, 1, read_chunk);
      if (!WinHttpReadData(request, buffer.data(), wanted, &got)) return deadline.failed();
      if (deadline.passed()) return deadline.expired();
      if (got == 0) break;
      received += got;
      if (sink.on_body({buffer.data(), got}) == Flow::stop) return {};
    }
    // WinHTTP may end a body early without an error when the server hangs up.
    if (declared && received < *declared)
      return failure("the connection closed after " + std::to_string(received) + " of " +
                     std::to_string(*declared) + " body bytes");
    return {};
  }

  const HttpClientOptions options_;
  const std::chrono::milliseconds idle_limit_;
  const ServerTrust trust_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Session>> sessions_;
  int active_ = 0;
  Clock::time_point last_end_;
};

}  // namespace

Status same_server_certificate(HINTERNET request, std::string_view checked) {
  PCCERT_CONTEXT certificate = nullptr;
  DWORD size = sizeof certificate;
  if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &certificate, &size) ||
      !certificate)
    return failure("server certificate refused: it could not be read again");
  const bool same = !checked.empty() && encoded(certificate) == checked;
  CertFreeCertificateContext(certificate);
  if (!same)
    return failure(
        "server certificate refused: the answer came from a connection that was not "
        "checked");
  return {};
}

std::unique_ptr<HttpClient> make_winhttp_client(const HttpClientOptions& options,
                                                std::chrono::milliseconds idle_limit) {
  return std::make_unique<WinHttpClient>(options, idle_limit);
}

}  // namespace win32

std::unique_ptr<HttpClient> make_http_client(const HttpClientOptions& options) {
  return win32::make_winhttp_client(options, std::chrono::seconds(90));
}

}  // namespace eg
