// What another local user could plant in the cache folders (POSIX systems).
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/files.h"
#include "data/data_cache.h"
#include "settings/temp_folder.h"

namespace eg {
namespace {

TEST(CacheWrite, PlantedLinksAreNeverWrittenThroughAndFoldersArePrivate) {
  testing::TempFolder folder;
  const auto owner = folder.path() / "app";
  const auto root = owner / "wall";
  std::filesystem::create_directories(root);
  ::chmod(root.c_str(), 0755);  // as older versions left it
  // Links at the temporary names older versions used, to a file of the user.
  const auto victim = folder.path() / "victim";
  ASSERT_TRUE(write_whole_file(victim, "mine"));
  std::filesystem::create_symlink(victim, root / "index.json.part");
  std::filesystem::create_directories(root / "cloud");
  std::filesystem::create_symlink(victim, root / "cloud" / "de_nuke.json.part");

  store_cached_body(root, root / "index.json", "[1]");
  store_cached_body(root, root / "cloud" / "de_nuke.json", "[2]");
  store_cached_body(root, root / "p" / "7" / "de_nuke.json", "[3]");

  EXPECT_EQ(read_whole_file(victim), "mine");
  EXPECT_EQ(read_whole_file(root / "cloud" / "de_nuke.json"), "[2]");
  for (const auto& dir : {root, root / "cloud", root / "p", root / "p" / "7"}) {
    struct stat info {};
    ASSERT_EQ(::lstat(dir.c_str(), &info), 0) << dir;
    EXPECT_EQ(info.st_mode & 0777, 0700u) << dir;
  }
  // Nothing above the cache folder is touched.
  struct stat above {};
  ASSERT_EQ(::lstat(owner.c_str(), &above), 0);
  EXPECT_EQ(above.st_mode & 0777, 0755u);
}

}  // namespace
}  // namespace eg
