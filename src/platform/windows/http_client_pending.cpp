// The Windows HTTPS client (WinHTTP) comes later; until then the
// data service reports that it has none, as a transport that cannot start.
#include <stdexcept>

#include "data/http_client.h"

namespace eg {

std::unique_ptr<HttpClient> make_http_client(const HttpClientOptions&) {
  throw std::runtime_error("no HTTPS client in the Windows build yet");
}

}  // namespace eg
