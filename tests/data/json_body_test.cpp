// The strict JSON reader: hostile shapes and every fault of the JSON library
// come back as a fault text, never as an exception or a crash.
#include <gtest/gtest.h>

#include <string>

#include "data/json_body.h"

namespace eg {
namespace {

// Writes all the openings and then all the closings, with nothing between: 2 levels of "[" and "]"
// give "[[]]". With "{"a":" as the opening, the innermost key has no value, so that text suits
// only cases refused for depth first.
std::string nested(std::size_t levels, const std::string& open, const std::string& close) {
  std::string text;
  for (std::size_t i = 0; i < levels; ++i) text += open;
  for (std::size_t i = 0; i < levels; ++i) text += close;
  return text;
}

// The enclosing array counts as a value too, so 999,999 objects make exactly the accepted
// 1,000,000 and one more object goes over.
std::string many_empty_objects(std::size_t count) {
  std::string text = "[";
  for (std::size_t i = 0; i < count; ++i) text += i ? ",{}" : "{}";
  return text + "]";
}

TEST(JsonDocument, HostileShapesAndLibraryFaultsAreFaults) {
  struct Case {
    const char* name;
    std::string text;
    // Matched as a substring, so a case may give the position or leave it out.
    const char* fault;  // nullptr: accepted
  };
  // Texts holding a NUL need an explicit length, or the string would end before it.
  const Case cases[] = {
      {"32 levels", nested(32, "[", "]"), nullptr},
      {"33 levels", nested(33, "[", "]"), "line 1, column 33: nested deeper than 32 levels"},
      {"100,000 levels", nested(100'000, "[", "]"), "nested deeper than 32 levels"},
      {"objects count as levels", nested(40, "{\"a\":", "}"), "nested deeper than 32 levels"},
      {"brackets in strings do not count", "[\"" + std::string(100, '[') + "\\\"[[\"]", nullptr},
      {"number out of range", "{\"x\": 1e999}", "number overflow"},
      {"negative out of range", "[-1e400]", "number overflow"},
      {"a million values", many_empty_objects(999'999), nullptr},
      {"over a million values", many_empty_objects(1'000'000), "more than 1000000 values"},
      {"members count once each", "{" + std::string(R"("a":[],)") + R"("b":{}})", nullptr},
      {"unmatched brackets are the reader's", "]]]" + nested(40, "[", "]"), "syntax error"},
      {"NUL after the value", std::string("[1]\0", 4), "unexpected NUL byte"},
  };
  for (const Case& c : cases) {
    Result<Json> value;
    ASSERT_NO_THROW(value = parse_json_document(c.text)) << c.name;
    if (!c.fault) {
      EXPECT_TRUE(value) << c.name << ": " << value.error();
      continue;
    }
    // Must stop the test here, since the next check reads error() unconditionally.
    ASSERT_FALSE(value) << c.name;
    EXPECT_NE(value.error().find(c.fault), std::string::npos) << c.name << ": " << value.error();
  }
}

}  // namespace
}  // namespace eg
