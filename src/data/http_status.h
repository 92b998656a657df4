// HTTP status codes as the data service's error texts write them.
#pragma once

#include <string>

namespace eg {

// "404 Not Found"; a code without a standard reason phrase gets
// "<unknown status code>" in its place.
std::string status_with_reason(int status);

}  // namespace eg
