// The data path rule, and that a refused path touches neither cache nor network.
#include <cctype>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "base/files.h"
#include "data/data_source.h"
#include "data/wall_data.h"
#include "settings/temp_folder.h"

namespace eg {
namespace {

// Checks the data path rule against a table of accepted and refused paths, then checks that
// fetching obeys it. Each table row pairs a path with the expected verdict, and one parameterised
// test body serves both the valid and the invalid suite. The helpers turn rows into readable
// failure output and legal test names. The last test calls the fetch itself, with a cache root on
// disk and a network client that throws if asked for.
struct PathCase {
  std::string path;
  bool valid;
};

void PrintTo(const PathCase& c, std::ostream* os) {
  if (c.path.size() > 40) {
    *os << c.path.size() << " bytes";
    return;
  }
  *os << Json(c.path).dump(-1, ' ', true, Json::error_handler_t::replace);
}

// Test names from the paths: letters and digits kept, the rest '_'.
std::string case_name(const ::testing::TestParamInfo<PathCase>& info) {
  // The index keeps names unique: "a b.json" and "a\b.json" both reduce to a_b_json, but become
  // 9_a_b_json and 10_a_b_json. An empty path still gets a name, 0_.
  std::string name = std::to_string(info.index) + "_";
  for (char c : info.param.path.substr(0, 12))
    name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

class DataPathRule : public ::testing::TestWithParam<PathCase> {};

TEST_P(DataPathRule, AcceptsOnlySafeRelativeJsonPaths) {
  EXPECT_EQ(is_valid_data_path(GetParam().path), GetParam().valid);
}

// The rows sit close to the limits: 194 letters plus the 5 of ".json" make the longest accepted
// length here, and com01 or com10 show that a device name must match the whole stem, not just its
// start.
INSTANTIATE_TEST_SUITE_P(
    Valid, DataPathRule,
    ::testing::Values(PathCase{".json", true}, PathCase{"index.json", true},
                      PathCase{"cloud/de_mirage.json", true},
                      PathCase{"p/76561198000000000/de_dust2.json", true},
                      PathCase{"a-b_C.9/x.y.json", true}, PathCase{"./x.json", true},
                      PathCase{std::string(194, 'a') + ".json", true},  // 199 bytes
                      // Names that only start like a device.
                      PathCase{"cone.json", true}, PathCase{"com01.json", true},
                      PathCase{"com10.json", true}, PathCase{"lpt.json", true},
                      PathCase{"p/xcon/nul_x.json", true}, PathCase{"auxx/a.json", true}),
    case_name);

// Two dots in a row are refused even inside a name, as in a..b.json. The NUL row passes its
// length, 7, because a plain literal would end at "a". In nul.tar.json the stem ends at the first
// dot, so it still counts as a device.
INSTANTIATE_TEST_SUITE_P(
    Invalid, DataPathRule,
    ::testing::Values(
        PathCase{"", false}, PathCase{"json", false}, PathCase{"a.jso", false},
        PathCase{"x.JSON", false}, PathCase{"index.json.part", false},
        PathCase{"/index.json", false}, PathCase{"../index.json", false},
        PathCase{"a..b.json", false}, PathCase{"p/../../x.json", false},
        PathCase{"a b.json", false}, PathCase{"a\\b.json", false}, PathCase{"c:x.json", false},
        PathCase{"a%2f.json", false}, PathCase{"index.json?x=1", false}, PathCase{"a#.json", false},
        PathCase{"caf\xC3\xA9.json", false}, PathCase{std::string("a\0.json", 7), false},
        PathCase{std::string(195, 'a') + ".json", false},  // 200 bytes
        // Windows device names, in any part, any case, any extension.
        PathCase{"CON.json", false}, PathCase{"con.json", false},
        PathCase{"cloud/COM1.json", false}, PathCase{"p/x/LPT1.json", false},
        PathCase{"Lpt9.json", false}, PathCase{"prn/a.json", false}, PathCase{"com0.json", false},
        PathCase{"p/LPT0.x.json", false}, PathCase{"p/aux.x/a.json", false},
        PathCase{"nul.tar.json", false}, PathCase{"p/76561198000000000/NuL.json", false}),
    case_name);

TEST(BadPath, IsRefusedBeforeCacheAndNetwork) {
  testing::TempFolder folder;
  const auto root = folder.path() / "wall";
  std::filesystem::create_directories(root);
  // A good file just outside the cache root that "../index.json" would reach.
  ASSERT_TRUE(write_whole_file(folder.path() / "index.json", "{}"));
  // Asking for the client throws, so a path that got as far as the network would fail the test
  // with an exception.
  const DataSource no_network{
      []() -> HttpClient& { throw std::logic_error("the network was asked"); },
      "https://unused.invalid/wall/data/"};

  for (const std::string path : {"../index.json", "/index.json", "x.JSON", "a b.json"}) {
    const auto result = fetch_wall_data(root, path, no_network);
    ASSERT_FALSE(result.has_value()) << path;
    // Comparing the whole text ties the failure to the path rule; a missing file or a failed read
    // would not satisfy it.
    EXPECT_EQ(result.error(), "bad path: " + path);
  }
}

}  // namespace
}  // namespace eg
