// Flushed writes on Windows: FlushFileBuffers on the file. NTFS journals its
// folder entries itself, and a folder cannot be flushed without
// administrator rights, so the folder step does nothing here.
#include "base/file_flush.h"

#include <windows.h>

namespace eg {

bool write_flushed_file(const std::filesystem::path& file, std::string_view bytes) {
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  while (ok && !bytes.empty()) {
    const DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    ok = WriteFile(handle, bytes.data(), chunk, &written, nullptr) && written > 0;
    bytes.remove_prefix(written);
  }
  ok = ok && FlushFileBuffers(handle);
  return CloseHandle(handle) && ok;
}

void flush_folder(const std::filesystem::path&) {}

}  // namespace eg
