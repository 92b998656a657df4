// File calls on Windows: CREATE_NEW (which fails on any existing name, a link
// included) and FlushFileBuffers. NTFS journals its folder entries itself, and
// a folder cannot be flushed without administrator rights, so the folder step
// does nothing here; the per-user folders are private already.
#include "base/system_files.h"

#include <windows.h>

#include <iterator>
#include <system_error>

namespace eg {
namespace {

// A path for an error text; never throws on names outside the code page.
std::string shown(const std::filesystem::path& path) {
  const auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

bool write_new_file(const std::filesystem::path& file, std::string_view bytes,
                    Durability durability) {
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  while (ok && !bytes.empty()) {
    const DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    ok = WriteFile(handle, bytes.data(), chunk, &written, nullptr) && written > 0;
    bytes.remove_prefix(written);
  }
  if (ok && durability == Durability::flushed) ok = FlushFileBuffers(handle);
  ok = CloseHandle(handle) && ok;
  if (!ok) DeleteFileW(file.c_str());
  return ok;
}

Status rename_over(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Scanners open a new file as soon as it is written and the indexer opens
  // the old one, without sharing its deletion: both go away within moments.
  // A held source reads as a sharing violation, a held target as access denied.
  constexpr DWORD waits_ms[] = {50, 100, 200, 300, 350};
  for (std::size_t attempt = 0;; ++attempt) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return {};
    const DWORD error = GetLastError();
    const bool held = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
                      error == ERROR_ACCESS_DENIED;
    if (!held || attempt == std::size(waits_ms))
      return std::unexpected(std::system_category().message(static_cast<int>(error)));
    Sleep(waits_ms[attempt]);
  }
}

void flush_folder(const std::filesystem::path&) {}

Status make_private_folders(const std::filesystem::path&, const std::filesystem::path& folder) {
  // Under the user's own local application data: private already.
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(shown(folder) + ": " + ec.message());
  return {};
}

Status replace_private_file(const std::filesystem::path& root, const std::filesystem::path& file,
                            std::string_view temporary_name, std::string_view bytes,
                            Durability durability) {
  if (auto made = make_private_folders(root, file.parent_path()); !made) return made;
  const auto temporary = file.parent_path() / std::filesystem::path(temporary_name);
  if (!write_new_file(temporary, bytes, durability))
    return std::unexpected(shown(temporary) + ": cannot be written");
  if (auto renamed = rename_over(temporary, file); !renamed) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return std::unexpected(shown(file) + ": " + renamed.error());
  }
  return {};
}

Status append_to_file(const std::filesystem::path& file, std::string_view bytes) {
  HANDLE handle = CreateFileW(file.c_str(), FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::unexpected(shown(file) + ": cannot be opened");
  DWORD written = 0;
  const bool ok =
      WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
      written == bytes.size();
  CloseHandle(handle);
  if (!ok) return std::unexpected(shown(file) + ": cannot be written");
  return {};
}

}  // namespace eg
