// Per-user folders from the shell's known folders.
#include "platform/windows/user_folders.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <string>

#include "platform/windows/win32_text.h"

namespace eg::win32 {
namespace {

Result<std::filesystem::path> known_folder(const KNOWNFOLDERID& id, std::string_view identifier) {
  wchar_t* folder = nullptr;
  const HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &folder);
  // The buffer must be freed even when the call fails.
  std::wstring path = folder ? folder : L"";
  CoTaskMemFree(folder);
  if (FAILED(result))
    return std::unexpected("SHGetKnownFolderPath: " +
                           error_description(static_cast<unsigned long>(result)));
  // Wide strings all the way: the ANSI code page cannot hold every user name.
  return std::filesystem::path(path) / to_utf16(identifier);
}

}  // namespace

Result<std::filesystem::path> config_dir(std::string_view identifier) {
  return known_folder(FOLDERID_RoamingAppData, identifier);
}

Result<std::filesystem::path> cache_dir(std::string_view identifier) {
  return known_folder(FOLDERID_LocalAppData, identifier);
}

}  // namespace eg::win32
