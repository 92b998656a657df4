// Page files from this executable's RCDATA resources.
#include "platform/windows/webview2/page_resources.h"

namespace eg::win32 {

std::vector<PackedFile> load_page_files(HMODULE module) {
  std::vector<PackedFile> files;
  for (const auto& entry : page_resource_table()) {
    HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(entry.id), RT_RCDATA);
    if (!info) continue;
    HGLOBAL loaded = LoadResource(module, info);
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    const DWORD size = SizeofResource(module, info);
    if (!bytes && size > 0) continue;
    // Resources live as long as the image: the span never dangles.
    files.push_back({entry.path, {static_cast<const unsigned char*>(bytes), size}, size});
  }
  return files;
}

PackedFiles packed_pages() {
  static const std::vector<PackedFile> files = load_page_files(GetModuleHandleW(nullptr));
  return files;
}

}  // namespace eg::win32
