// The process-wide HTTPS client of the data service.
#pragma once

#include "data/http_client.h"

namespace eg {

// Built on first use, once per process, shared by all threads. When the build
// failed, this and every later call throw with the build's reason.
HttpClient& data_client();

}  // namespace eg
