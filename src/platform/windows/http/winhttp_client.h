// The WinHTTP transport of the data service's HTTPS client, and the proxy rule
// it shares with the Linux transport.
#pragma once

#include <windows.h>
#include <winhttp.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "data/http_client.h"

namespace eg::win32 {

// An environment variable's value; nullopt when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The proxy ("host:port") that carries a request to `host`, or nullopt to go
// straight there. Read from https_proxy, then all_proxy, and no_proxy, each in
// lower case first, then upper case. An error names a proxy this transport
// cannot use (another scheme than http://, or credentials).
Result<std::optional<std::string>> proxy_for_host(const std::string& host, const EnvLookup& env);

// The process environment as proxy_for_host reads it.
std::optional<std::string> process_env(const char* name);

// Success when the server that answered `request` shows the certificate whose
// encoded bytes are `checked`, the one that passed the trust check when the
// request went out. Should WinHTTP move the request to another connection
// without a second check, its answer is refused.
Status same_server_certificate(HINTERNET request, std::string_view checked);

// make_http_client with a chosen idle limit: connections idle for that long
// are closed rather than reused.
std::unique_ptr<HttpClient> make_winhttp_client(const HttpClientOptions& options,
                                                std::chrono::milliseconds idle_limit);

}  // namespace eg::win32
