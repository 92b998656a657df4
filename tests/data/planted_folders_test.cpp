// Folders on the way to the cache, poster and settings files that another
// local user could have planted: a link in a folder's place, or a folder of
// theirs. Each write must refuse with the folder named, and write nothing
// anywhere (POSIX systems; the tests run as root, so "another user" is a
// folder handed to a made-up uid, which root could otherwise write into).
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "base/files.h"
#include "data/data_cache.h"
#include "lib/posters.h"
#include "lib/settings.h"
#include "settings/temp_folder.h"

namespace eg {
namespace {

constexpr uid_t other_user = 4242;

enum class Plant { link, link_where_others_write, foreign_owner, users_own_link };

// One writer of the program: its root folder and file under `base`, and the write.
struct Writer {
  const char* name;
  std::filesystem::path root;  // relative to the test's folder
  std::filesystem::path file;  // relative to the test's folder
  std::function<Status(const std::filesystem::path& root, const std::filesystem::path& file)> write;
};

Writer cache_writer() {
  return {"cache", "cache/app/wall", "cache/app/wall/p/7/de_nuke.json",
          [](const auto& root, const auto& file) { return store_cached_body(root, file, "[1]"); }};
}

Writer poster_writer() {
  return {"posters", "cache/app", poster_path("cache/app", Rect{0, 0, 1920, 1080}),
          [](const auto& root, const auto& file) { return store_cached_body(root, file, "png"); }};
}

Writer settings_writer() {
  return {"settings", "config/app", "config/app/config.json",
          [](const auto&, const auto& file) { return save_settings_file(file, Settings{}); }};
}

struct PlantCase {
  Writer writer;
  std::filesystem::path level;  // the folder planted, relative to the test's folder
  Plant plant;
};

void PrintTo(const PlantCase& c, std::ostream* os) {
  *os << c.writer.name << " at " << c.level << " " << static_cast<int>(c.plant);
}

std::size_t entries_below(const std::filesystem::path& folder) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    ++count;
  return count;
}

class PlantedFolder : public ::testing::TestWithParam<PlantCase> {
 protected:
  testing::TempFolder base;
};

TEST_P(PlantedFolder, IsRefusedAndNothingIsWritten) {
  const PlantCase& c = GetParam();
  const auto root = base.path() / c.writer.root;
  const auto file = base.path() / c.writer.file;
  const auto level = base.path() / c.level;
  const auto victim = base.path() / "victim";
  std::filesystem::create_directories(victim);
  std::filesystem::create_directories(level.parent_path());
  ::chmod(level.parent_path().c_str(), 0755);  // ours, closed to others: as the program makes them

  switch (c.plant) {
    case Plant::link_where_others_write:
      ::chmod(level.parent_path().c_str(), 0777);
      [[fallthrough]];
    case Plant::link:
    case Plant::users_own_link: std::filesystem::create_directory_symlink(victim, level); break;
    case Plant::foreign_owner:
      std::filesystem::create_directories(level);
      ASSERT_EQ(::chown(level.c_str(), other_user, other_user), 0);
      break;
  }

  const Status written = c.writer.write(root, file);

  if (c.plant == Plant::users_own_link) {
    // A link at the root that only the user could have made: where the user
    // keeps the folder. What it leads to is held to the same rules.
    ASSERT_TRUE(written) << written.error();
    EXPECT_TRUE(std::filesystem::is_regular_file(file));
    struct stat info {};
    ASSERT_EQ(::stat(victim.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    return;
  }
  ASSERT_FALSE(written) << "written through " << c.level;
  EXPECT_NE(written.error().find(level.string() + ": "), std::string::npos) << written.error();
  EXPECT_EQ(entries_below(victim), 0u) << "written outside";
  if (c.plant == Plant::foreign_owner) {
    EXPECT_EQ(entries_below(level), 0u) << "written inside";
  }
}

std::vector<PlantCase> plant_cases() {
  std::vector<PlantCase> cases;
  const auto cache = cache_writer();
  const auto posters = poster_writer();
  const auto settings = settings_writer();
  // Every folder on the way below the root: a link and another user's folder.
  for (const auto& [writer, level] :
       std::vector<std::pair<Writer, std::filesystem::path>>{{cache, "cache/app/wall/p"},
                                                             {cache, "cache/app/wall/p/7"},
                                                             {posters, "cache/app/posters"}}) {
    cases.push_back({writer, level, Plant::link});
    cases.push_back({writer, level, Plant::foreign_owner});
  }
  // The root itself: another user's, or a link where others could have put it.
  for (const auto& writer : {cache, posters, settings}) {
    cases.push_back({writer, writer.root, Plant::foreign_owner});
    cases.push_back({writer, writer.root, Plant::link_where_others_write});
  }
  cases.push_back({cache, cache.root, Plant::users_own_link});
  cases.push_back({settings, settings.root, Plant::users_own_link});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Writers, PlantedFolder, ::testing::ValuesIn(plant_cases()));

}  // namespace
}  // namespace eg
