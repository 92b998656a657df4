// The per-user folders from the shell's known folders.
#include "platform/windows/user_folders.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "lib/settings.h"

namespace eg::win32 {
namespace {

// Reads the wide environment, so a name outside the ANSI code page arrives intact. An unset
// variable gives an empty path rather than a path built from null.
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
  // If both variables named the same folder the two checks above could pass together; this one
  // still demands separate places.
  EXPECT_NE(*config, *cache);
}

// Points the user's roaming folder elsewhere for one test (this prefix is
// thrown away after the run, but later tests still expect the usual place).
class MovedRoamingFolder {
 public:
  // Saves the present value with its type and byte count before overwriting it, because the
  // destructor writes back exactly what was read.
  explicit MovedRoamingFolder(const std::wstring& folder) {
    RegOpenKeyExW(HKEY_CURRENT_USER,
                  L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders", 0,
                  KEY_QUERY_VALUE | KEY_SET_VALUE, &key_);
    // Goes in as the buffer's capacity in bytes and comes out as the number of bytes stored, which
    // is why it is copied to old_size_ only after the query.
    DWORD size = sizeof old_;
    had_value_ = RegQueryValueExW(key_, L"AppData", nullptr, &old_type_,
                                  reinterpret_cast<BYTE*>(old_), &size) == ERROR_SUCCESS;
    old_size_ = size;
    RegSetValueExW(key_, L"AppData", 0, REG_EXPAND_SZ,
                   reinterpret_cast<const BYTE*>(folder.c_str()),
                   static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
  }
  // Puts the old bytes back under their old type. If there was no value before, it deletes the new
  // one, since an empty value would not be the same as none.
  ~MovedRoamingFolder() {
    if (had_value_)
      RegSetValueExW(key_, L"AppData", 0, old_type_, reinterpret_cast<const BYTE*>(old_),
                     old_size_);
    else
      RegDeleteValueW(key_, L"AppData");
    RegCloseKey(key_);
  }
  // A copy would restore the value and close the same key a second time.
  MovedRoamingFolder(const MovedRoamingFolder&) = delete;
  MovedRoamingFolder& operator=(const MovedRoamingFolder&) = delete;

 private:
  HKEY key_{};
  wchar_t old_[1024]{};
  DWORD old_type_ = 0;
  DWORD old_size_ = 0;
  bool had_value_ = false;
};

// A user name outside the ANSI code page must survive into the settings file's path.
TEST(UserFolders, NonAsciiUserFolderKeepsItsName) {
  const std::filesystem::path home = environment_folder(L"USERPROFILE");
  // The name mixes a Latin letter with diaeresis, Chinese characters and an emoji that takes two
  // wchar_t units, so a detour through a single ANSI code page would lose something.
  const std::filesystem::path roaming = home / L"Zo\u00eb \u6e2c\u8a66 \U0001F600" / L"Roaming";
  std::filesystem::create_directories(roaming);
  // Must exist before config_dir is called and stay until the end of the scope, as the folder is
  // looked up while it is in force.
  MovedRoamingFolder moved(roaming.wstring());

  const auto config = config_dir("app.emberglow.desktop");
  ASSERT_TRUE(config.has_value()) << config.error();
  // The path is compared once as UTF-8 and once in its native wide form, so a wrong conversion in
  // either direction shows.
  EXPECT_EQ(config->u8string(),
            (home / u8"Zo\u00eb \u6e2c\u8a66 \U0001F600" / "Roaming" / "app.emberglow.desktop")
                .u8string());
  EXPECT_EQ(config->wstring(), roaming.wstring() + L"\\app.emberglow.desktop");

  Settings choice;
  choice.sid = "76561198";
  choice.map = "de_mirage";
  // The test itself created only the Roaming folder; the application's folder below it has to come
  // from the calls under test.
  save_settings_file(*config / "config.json", choice);
  // Asks Windows for the file by its wide name. Loading alone would not notice a file saved and
  // read back under the same garbled name.
  EXPECT_NE(GetFileAttributesW((roaming / L"app.emberglow.desktop" / L"config.json").c_str()),
            INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(load_settings_file(*config / "config.json"), choice);
  // Removes the specially named folder with everything below it and leaves the profile folder
  // itself alone.
  std::filesystem::remove_all(home / L"Zo\u00eb \u6e2c\u8a66 \U0001F600");
}

}  // namespace
}  // namespace eg::win32
