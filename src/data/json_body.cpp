// Strict reading of one JSON document from bytes.
#include "data/json_body.h"

#include <algorithm>
#include <string>

namespace eg {
namespace {

// The JSON reader takes a NUL byte for the end of its input, so a document
// followed by one would pass; this names the first NUL as the fault.
std::string nul_fault(std::string_view bytes, std::size_t at) {
  const auto before = bytes.substr(0, at);
  const auto line = 1 + std::count(before.begin(), before.end(), '\n');
  const auto line_start = before.rfind('\n');
  const auto column = line_start == before.npos ? at + 1 : at - line_start;
  return "parse error at line " + std::to_string(line) + ", column " + std::to_string(column) +
         ": unexpected NUL byte after the value";
}

}  // namespace

Result<Json> parse_json_document(std::string_view bytes) {
  Json value;
  try {
    value = Json::parse(bytes.begin(), bytes.end());
  } catch (const Json::parse_error& e) {
    return std::unexpected(std::string(e.what()));
  }
  if (const auto at = bytes.find('\0'); at != bytes.npos)
    return std::unexpected(nul_fault(bytes, at));
  return value;
}

}  // namespace eg
