// The libcurl transport of the data service's HTTPS client.
#include <curl/curl.h>

#include <array>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "data/http_client.h"

namespace eg {
namespace {

constexpr char user_agent[] = "EMBERGLOW-Desktop/0.1.1";
constexpr long max_redirects = 10;
constexpr long idle_connection_seconds = 90;
// Idle transfer handles kept for reuse; each keeps its own open connections.
constexpr std::size_t max_idle_handles = 8;

// One GET in flight, as the curl callbacks see it.
struct Transfer {
  CURL* easy;
  ResponseSink& sink;
  bool head_sent = false;
  bool stopped = false;
  std::exception_ptr fault = nullptr;

  // Hands the final response's head to the sink; false when it stops.
  bool send_head() {
    head_sent = true;
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    curl_off_t length = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    std::optional<std::uint64_t> declared;
    if (length >= 0) declared = static_cast<std::uint64_t>(length);
    stopped = sink.on_head(static_cast<int>(status), declared) == Flow::stop;
    return !stopped;
  }
};

bool is_interim_or_redirect(long status) {
  return (status >= 100 && status < 200) || (status >= 300 && status < 400);
}

// Header lines of every response, redirects included. At the end of a final
// response's head the sink can already refuse it (status, declared length)
// without waiting for a body that may never come. A redirect that curl does
// not follow reaches the sink at its first body bytes or after the transfer.
size_t on_header_line(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  try {
    const std::string_view line(data, length);
    if (!transfer.head_sent && (line == "\r\n" || line == "\n")) {
      long status = 0;
      curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
      if (!is_interim_or_redirect(status) && !transfer.send_head()) return 0;
    }
    return length;
  } catch (...) {
    transfer.fault = std::current_exception();
    return 0;
  }
}

size_t on_body_bytes(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  try {
    if (!transfer.head_sent && !transfer.send_head()) return 0;
    if (transfer.sink.on_body({data, length}) == Flow::stop) {
      transfer.stopped = true;
      return 0;
    }
    return length;
  } catch (...) {
    transfer.fault = std::current_exception();
    return 0;
  }
}

class CurlHttpClient final : public HttpClient {
 public:
  explicit CurlHttpClient(const HttpClientOptions& options) : options_(options) {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
      throw std::runtime_error("curl_global_init failed");
    share_ = curl_share_init();
    headers_ = curl_slist_append(nullptr, "Accept: */*");
    if (!share_ || !headers_) {
      release_all();
      throw std::runtime_error("out of memory");
    }
    // Name lookups and TLS sessions are shared by all handles; connections
    // are not (libcurl does not support sharing them between threads), so
    // each pooled handle keeps its own.
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &CurlHttpClient::lock_shared);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &CurlHttpClient::unlock_shared);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }

  ~CurlHttpClient() override { release_all(); }

  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

  Status get(const std::string& url, ResponseSink& sink) override {
    CURL* easy = acquire();
    if (!easy) return std::unexpected(std::string("cannot create a transfer handle"));
    Transfer transfer{easy, sink};
    char error[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    const CURLcode code = curl_easy_perform(easy);
    // The buffer and the transfer end with this call; the handle lives on.
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, nullptr);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, nullptr);
    release(easy);

    if (transfer.fault) std::rethrow_exception(transfer.fault);
    if (transfer.stopped) return {};
    if (code != CURLE_OK)
      return std::unexpected(std::string(error[0] ? error : curl_easy_strerror(code)));
    if (!transfer.head_sent) transfer.send_head();  // a response without body bytes
    return {};
  }

 private:
  CURL* acquire() {
    {
      std::lock_guard lock(pool_mutex_);
      if (!idle_.empty()) {
        CURL* easy = idle_.back();
        idle_.pop_back();
        return easy;
      }
    }
    return new_handle();
  }

  void release(CURL* easy) {
    {
      std::lock_guard lock(pool_mutex_);
      if (idle_.size() < max_idle_handles) {
        idle_.push_back(easy);
        return;
      }
    }
    curl_easy_cleanup(easy);
  }

  CURL* new_handle() {
    CURL* easy = curl_easy_init();
    if (!easy) return nullptr;
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);  // worker threads: no alarm signals
    curl_easy_setopt(easy, CURLOPT_SHARE, share_);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.total_timeout.count()));
    curl_easy_setopt(easy, CURLOPT_USERAGENT, user_agent);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers_);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    // No CURLOPT_ACCEPT_ENCODING: nothing is requested compressed, and the
    // cache keeps the bytes exactly as the server sent them.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, max_redirects);
    // Every hop stays on TLS, so a redirect cannot skip the certificate check.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // Proxies: libcurl reads https_proxy, all_proxy and no_proxy (either
    // case) from the environment when no proxy is set here.
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, idle_connection_seconds);

    // Only the given roots are trusted: the built-in CA file and folder of
    // the library are switched off along with the system store.
    curl_blob roots{const_cast<char*>(options_.root_certificates.data()),
                    options_.root_certificates.size(), CURL_BLOB_NOCOPY};
    curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &roots);
    curl_easy_setopt(easy, CURLOPT_PROXY_CAINFO, nullptr);
    curl_easy_setopt(easy, CURLOPT_PROXY_CAPATH, nullptr);
    curl_easy_setopt(easy, CURLOPT_PROXY_CAINFO_BLOB, &roots);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);

    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header_line);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_body_bytes);
    return easy;
  }

  void release_all() {
    for (CURL* easy : idle_) curl_easy_cleanup(easy);
    idle_.clear();
    if (share_) curl_share_cleanup(share_);
    if (headers_) curl_slist_free_all(headers_);
    share_ = nullptr;
    headers_ = nullptr;
    curl_global_cleanup();
  }

  static void lock_shared(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<CurlHttpClient*>(user)->share_locks_[data].lock();
  }
  static void unlock_shared(CURL*, curl_lock_data data, void* user) {
    static_cast<CurlHttpClient*>(user)->share_locks_[data].unlock();
  }

  HttpClientOptions options_;
  CURLSH* share_ = nullptr;
  curl_slist* headers_ = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks_;
  std::mutex pool_mutex_;
  std::vector<CURL*> idle_;
};

}  // namespace

std::unique_ptr<HttpClient> make_http_client(const HttpClientOptions& options) {
  return std::make_unique<CurlHttpClient>(options);
}

}  // namespace eg
