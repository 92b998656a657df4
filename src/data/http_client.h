// The HTTPS client seam of the data service: one GET fed to a sink, with the
// transport (libcurl here, another on other systems) behind `make_http_client`.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace eg {

// Whether the transfer goes on after a sink call.
enum class Flow { more, stop };

// Receives the final response of a GET, after any redirects.
class ResponseSink {
 public:
  virtual ~ResponseSink() = default;
  // Once per GET, before any body bytes. `content_length` is absent when the
  // response declares none.
  virtual Flow on_head(int status, std::optional<std::uint64_t> content_length) = 0;
  virtual Flow on_body(std::string_view bytes) = 0;
};

// Safe to use from many threads at once.
class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Success: the sink saw the whole response, or stopped it. An error is the
  // transport's own description of a failure (connection, TLS, time-out,
  // too many redirects, a cut body).
  virtual Status get(const std::string& url, ResponseSink& sink) = 0;
};

struct HttpClientOptions {
  std::chrono::milliseconds total_timeout;  // connect, TLS, send, wait, whole body
  std::string root_certificates;            // PEM; the only authorities trusted
};

// The program's client settings: 45 s and the built-in root set.
HttpClientOptions default_client_options();

// A new client with the fixed protocol settings (user agent, redirects,
// proxies from the environment, connection reuse) and the given options.
// Throws when the transport cannot be set up.
std::unique_ptr<HttpClient> make_http_client(const HttpClientOptions& options);

}  // namespace eg
