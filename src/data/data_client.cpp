// The process-wide HTTPS client, built once on first use.
#include "data/data_client.h"

#include <exception>
#include <stdexcept>

#include "data/root_certificates.h"

namespace eg {
namespace {

struct ClientSlot {
  std::unique_ptr<HttpClient> client;
  std::string failure;
};

ClientSlot build_client() {
  ClientSlot slot;
  try {
    slot.client = make_http_client(default_client_options());
  } catch (const std::exception& e) {
    slot.failure = e.what();
  }
  return slot;
}

}  // namespace

HttpClient& data_client() {
  // A failed build is kept, not retried: the client is never rebuilt. It is
  // never destroyed either, since fetches on pool threads may still be
  // running while the process exits.
  static const ClientSlot* const slot = new ClientSlot(build_client());
  if (!slot->client) throw std::runtime_error("cannot build the HTTPS client: " + slot->failure);
  return *slot->client;
}

HttpClientOptions default_client_options() {
  return {std::chrono::seconds(45), std::string(builtin_root_certificates())};
}

}  // namespace eg
