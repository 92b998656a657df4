// The error convention shared by every layer: operations that can fail the
// user return a value or an error text.
#pragma once

#include <expected>
#include <string>

namespace eg {

template <class T>
using Result = std::expected<T, std::string>;
using Status = Result<void>;

}  // namespace eg
