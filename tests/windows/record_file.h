// The JSON-lines file through which test programs tell a test what happened.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace eg::test {

// Appends `entry` as one JSON line to `file` (another process follows it).
void append_record(const std::wstring& file, const nlohmann::json& entry);

}  // namespace eg::test
