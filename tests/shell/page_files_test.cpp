// Page-file lookup order and content types over a small packed table.
#include "lib/page_files.h"

#include <gtest/gtest.h>

#include <array>

namespace eg {
namespace {

// Checks how a request path finds its packed file and how a path's ending picks its content type.
// The lookup cases share one table that has the root page, and a separate test takes that page
// away. Only the path of the entry found is compared, so the other two fields stay empty and zero.
constexpr std::array<PackedFile, 6> files{{
    {"/index.html", {}, 0},
    {"/en/wall.html", {}, 0},
    {"/zh-tw/wall.html", {}, 0},
    {"/wall.js", {}, 0},
    {"/docs/index.html", {}, 0},
    {"/img/icon.svg", {}, 0},
}};

struct LookupCase {
  std::string_view request;
  std::string_view served;
};

// gtest calls this by name to show a parameter, so a failing case is listed by its request.
void PrintTo(const LookupCase& c, std::ostream* out) { *out << '"' << c.request << '"'; }

class FindPageFile : public testing::TestWithParam<LookupCase> {};

TEST_P(FindPageFile, TakesTheFirstThatExists) {
  const auto* file = find_page_file(files, GetParam().request);
  // The assertion must come first: it ends the test before a null result is dereferenced below.
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->path, GetParam().served) << GetParam().request;
}

// "/docs" has no entry of its own and ends at "/docs/index.html"; "/nothing" falls back to
// "/index.html". Matching is case-sensitive, so "/EN/wall.html" also gets the root page.
INSTANTIATE_TEST_SUITE_P(
    Table, FindPageFile,
    testing::Values(
        LookupCase{"/en/wall.html", "/en/wall.html"}, LookupCase{"/en/wall", "/en/wall.html"},
        LookupCase{"/zh-tw/wall", "/zh-tw/wall.html"}, LookupCase{"/wall.js", "/wall.js"},
        LookupCase{"/docs", "/docs/index.html"}, LookupCase{"/docs/", "/docs/index.html"},
        LookupCase{"/", "/index.html"}, LookupCase{"", "/index.html"},
        LookupCase{"/nothing", "/index.html"}, LookupCase{"/fr/wall.html", "/index.html"},
        LookupCase{"/EN/wall.html", "/index.html"}, LookupCase{"/wall.js.html", "/index.html"},
        LookupCase{"en/wall", "/en/wall.html"}));

// The fallback is itself a table entry. Without it a miss gives null, which callers must handle.
TEST(FindPageFileWithoutRoot, GivesNothing) {
  constexpr std::array<PackedFile, 1> only{{{"/wall.js", {}, 0}}};
  EXPECT_EQ(find_page_file(only, "/nothing"), nullptr);
  EXPECT_EQ(find_page_file(PackedFiles{}, "/"), nullptr);
}

TEST(MimeTypeFor, ByExtension) {
  // Only the last extension counts, in either case: ".PNG" is known, ".tar.gz" is not. The dot in
  // "/v1.2/blob" belongs to a directory.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/en/wall.html", "text/html"},
      {"/wall.js", "text/javascript"},
      {"/vendor/three.min.js", "text/javascript"},
      {"/wall.css", "text/css"},
      {"/img/mark.svg", "image/svg+xml"},
      {"/fonts/big-shoulders-display-latin-800-normal.woff2", "font/woff2"},
      {"/icons/128x128.PNG", "image/png"},
      {"/data/index.json", "application/json"},
      {"/README", "application/octet-stream"},
      {"/v1.2/blob", "application/octet-stream"},
      {"/archive.tar.gz", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(mime_type_for(path), type) << path;
}

}  // namespace
}  // namespace eg
