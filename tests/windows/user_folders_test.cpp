// The per-user folders from the shell's known folders.
#include "platform/windows/user_folders.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace eg::win32 {
namespace {

std::filesystem::path environment_folder(const wchar_t* name) {
  const wchar_t* value = _wgetenv(name);
  return value ? std::filesystem::path(value) : std::filesystem::path();
}

TEST(UserFolders, SettingsRoamAndTheCacheStaysLocal) {
  const auto config = config_dir("app.emberglow.desktop");
  const auto cache = cache_dir("app.emberglow.desktop");
  ASSERT_TRUE(config.has_value()) << config.error();
  ASSERT_TRUE(cache.has_value()) << cache.error();
  EXPECT_EQ(*config, environment_folder(L"APPDATA") / "app.emberglow.desktop");
  EXPECT_EQ(*cache, environment_folder(L"LOCALAPPDATA") / "app.emberglow.desktop");
  EXPECT_NE(*config, *cache);
}

}  // namespace
}  // namespace eg::win32
