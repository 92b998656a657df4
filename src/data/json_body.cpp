// Strict reading of one JSON document from bytes.
#include "data/json_body.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

namespace eg {
namespace {

// The data files nest 4 levels and the largest holds under 200,000 values;
// these bounds are far above both. Deeper values would overflow the stack when
// turned back into text, and a body of tiny values would cost many times its
// size in memory.
constexpr int max_depth = 32;
constexpr std::size_t max_values = 1'000'000;

std::string position(std::string_view bytes, std::size_t at) {
  const auto before = bytes.substr(0, at);
  const auto line = 1 + std::count(before.begin(), before.end(), '\n');
  const auto line_start = before.rfind('\n');
  const auto column = line_start == before.npos ? at + 1 : at - line_start;
  return "parse error at line " + std::to_string(line) + ", column " + std::to_string(column);
}

// One pass over the bytes before the reader builds anything: the first place
// where the document nests too deeply or holds too many values. A value is
// the document itself, each object member (its ':') and each array element
// (its ',', plus one for a non-empty array at its ']'). A document whose
// brackets do not match is left to the reader to describe.
std::optional<std::string> shape_fault(std::string_view bytes) {
  static_assert(max_depth <= 64, "one bit per level says whether it is an array");
  int depth = 0;
  std::uint64_t arrays = 0;
  std::size_t values = 1;
  char last = 0;  // the last byte outside strings and white space
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    switch (c) {
      case ' ':
      case '\t':
      case '\n':
      case '\r': continue;
      case '"':  // skip the string, escapes included
        for (++i; i < bytes.size() && bytes[i] != '"'; ++i) {
          if (bytes[i] == '\\') ++i;
        }
        break;
      case '[':
      case '{':
        if (++depth > max_depth) {
          return position(bytes, i) + ": nested deeper than " + std::to_string(max_depth) +
                 " levels";
        }
        arrays = c == '[' ? arrays | (1ull << (depth - 1)) : arrays & ~(1ull << (depth - 1));
        break;
      case ']':
        if (last != '[') ++values;
        [[fallthrough]];
      case '}':
        if (--depth < 0) return std::nullopt;
        break;
      case ',':
        if (depth > 0 && (arrays >> (depth - 1)) & 1) ++values;
        break;
      case ':': ++values; break;
      default: break;
    }
    last = c;
    if (values > max_values) {
      return position(bytes, i) + ": more than " + std::to_string(max_values) + " values";
    }
  }
  return std::nullopt;
}

}  // namespace

Result<Json> parse_json_document(std::string_view bytes) {
  if (auto fault = shape_fault(bytes)) return std::unexpected(std::move(*fault));
  Json value;
  try {
    value = Json::parse(bytes.begin(), bytes.end());
  } catch (const Json::exception& e) {
    // Syntax faults and numbers out of range alike.
    return std::unexpected(std::string(e.what()));
  }
  // The reader takes a NUL byte for the end of its input, so a document
  // followed by one would pass; this names the first NUL as the fault.
  if (const auto at = bytes.find('\0'); at != bytes.npos) {
    return std::unexpected(position(bytes, at) + ": unexpected NUL byte after the value");
  }
  return value;
}

}  // namespace eg
