// The root certificate authorities built into the program (PEM).
#pragma once

#include <string_view>

namespace eg {

// The public root set taken at build time, plus the optional extra file of a
// sample build. The system's own store is never consulted.
std::string_view builtin_root_certificates();

}  // namespace eg
