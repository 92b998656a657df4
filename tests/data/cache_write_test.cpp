// Cache writes: freshness edges and writers of one file at the same moment.
#include <latch>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/files.h"
#include "data/data_cache.h"
#include "settings/temp_folder.h"

namespace eg {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> part_files(const std::filesystem::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    if (entry.path().string().ends_with(".part")) found.push_back(entry.path().string());
  return found;
}

TEST(CacheWrite, SimultaneousWritersLeaveOneWholeBody) {
  // Bodies of different lengths and bytes, written to one cache file by
  // threads released together: the file must end up as exactly one body.
  constexpr int writers = 8;
  std::vector<std::string> bodies;
  for (int i = 0; i < writers; ++i) bodies.emplace_back((4 << 20) + 4099 * i, char('a' + i));

  testing::TempFolder folder;
  const auto file = folder.path() / "p" / "1" / "de_overpass.json";
  for (int round = 0; round < 5; ++round) {
    std::latch start(writers);
    std::vector<std::thread> threads;
    for (int i = 0; i < writers; ++i)
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        store_cached_body(folder.path() / "p", file, bodies[i]);
      });
    for (auto& thread : threads) thread.join();

    const auto stored = read_whole_file(file);
    ASSERT_TRUE(stored.has_value());
    ASSERT_FALSE(stored->empty());
    const int which = stored->front() - 'a';
    ASSERT_TRUE(which >= 0 && which < writers);
    ASSERT_TRUE(*stored == bodies[which]) << "round " << round << ": cut or mixed";
    EXPECT_EQ(part_files(folder.path()), std::vector<std::string>{});
  }
}

TEST(CacheWrite, FailedWriteLeavesNoTemporaryFile) {
  testing::TempFolder folder;
  // The cache file's name is taken by a folder that a rename cannot replace.
  const auto file = folder.path() / "wall" / "index.json";
  std::filesystem::create_directories(file / "x");
  store_cached_body(folder.path() / "wall", file, "[2]");
  EXPECT_TRUE(std::filesystem::is_directory(file / "x"));
  EXPECT_EQ(part_files(folder.path()), std::vector<std::string>{});
}

TEST(CacheAgeLimit, IsSixHoursForTheIndexOnly) {
  EXPECT_EQ(max_cache_age("index.json"), 21600s);
  EXPECT_EQ(max_cache_age("p/1/index.json"), 604800s);
  EXPECT_EQ(max_cache_age("cloud/de_mirage.json"), 604800s);
  EXPECT_FALSE(is_fresh("/nonexistent/emberglow/x.json", 604800s));
}

}  // namespace
}  // namespace eg
