// emberglow.exe as a file: a static GUI program that loads only KnownDLLs with
// itself, whose resources carry the manifest, the application icon, the
// version and every page file unchanged.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>

#include "platform/windows/webview2/page_resources.h"

namespace eg {
namespace {

std::filesystem::path program_file() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::filesystem::path(path).parent_path() / EG_PROGRAM_FROM_TESTS;
}

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ProgramFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(exe)) << exe;
    module = LoadLibraryExW(exe.c_str(), nullptr,
                            LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_TRUE(module);
  }
  void TearDown() override {
    if (module) FreeLibrary(module);
  }
  std::string resource(LPCWSTR name, LPCWSTR type) {
    HRSRC info = FindResourceW(module, name, type);
    if (!info) return {};
    const void* bytes = LockResource(LoadResource(module, info));
    return {static_cast<const char*>(bytes), SizeofResource(module, info)};
  }

  std::filesystem::path exe = program_file();
  HMODULE module = nullptr;
};

TEST_F(ProgramFile, IsAStaticGuiProgram) {
  const std::string bytes = read_file(exe);
  ASSERT_GT(bytes.size(), sizeof(IMAGE_DOS_HEADER));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(bytes.data());
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(bytes.data() + dos->e_lfanew);
  EXPECT_EQ(nt->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
  // Without -static these runtime DLLs are imported, and Windows (or Wine)
  // would refuse to start the program where they are missing.
  for (const char* dll : {"libstdc++-6.dll", "libwinpthread-1.dll", "libgcc_s_seh-1.dll"}) {
    EXPECT_EQ(bytes.find(dll), std::string::npos) << dll;
  }
}

// The DLLs a 64-bit program file's import table names, in lower case: those
// loaded with the program.
std::set<std::string> imported_dlls(const std::string& bytes) {
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(bytes.data());
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(bytes.data() + dos->e_lfanew);
  // Where an address of the loaded image lies in the file.
  const auto offset_of = [&](DWORD rva) -> std::optional<std::size_t> {
    const IMAGE_SECTION_HEADER* sections = IMAGE_FIRST_SECTION(nt);
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
      const auto& section = sections[i];
      const DWORD size = std::max(section.Misc.VirtualSize, section.SizeOfRawData);
      if (rva >= section.VirtualAddress && rva < section.VirtualAddress + size)
        return section.PointerToRawData + (rva - section.VirtualAddress);
    }
    return std::nullopt;
  };
  std::set<std::string> names;
  const DWORD table = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
  // Descriptors up to the empty one that ends the table.
  for (DWORD rva = table; table; rva += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
    const auto at = offset_of(rva);
    if (!at || *at + sizeof(IMAGE_IMPORT_DESCRIPTOR) > bytes.size()) break;
    IMAGE_IMPORT_DESCRIPTOR entry;
    std::memcpy(&entry, bytes.data() + *at, sizeof entry);
    const auto name = offset_of(entry.Name);
    if (entry.Name == 0 || !name || *name >= bytes.size()) break;
    std::string text = bytes.c_str() + *name;
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::tolower(c); });
    names.insert(text);
  }
  return names;
}

TEST_F(ProgramFile, LoadsOnlyKnownDllsWithItself) {
  // Windows maps these from its KnownDLLs, never from the program's folder;
  // any other DLL loaded with the program would be looked for there first.
  const std::set<std::string> known_dlls = {
      "advapi32.dll", "clbcatq.dll",  "combase.dll",  "comdlg32.dll", "coml2.dll",    "difxapi.dll",
      "gdi32.dll",    "gdiplus.dll",  "imagehlp.dll", "imm32.dll",    "kernel32.dll", "msctf.dll",
      "msvcrt.dll",   "normaliz.dll", "nsi.dll",      "ole32.dll",    "oleaut32.dll", "psapi.dll",
      "rpcrt4.dll",   "sechost.dll",  "setupapi.dll", "shcore.dll",   "shell32.dll",  "shlwapi.dll",
      "user32.dll",   "wldap32.dll",  "ws2_32.dll"};
  const auto imported = imported_dlls(read_file(exe));
  ASSERT_TRUE(imported.contains("kernel32.dll")) << "the import table was read";
  for (const auto& dll : imported)
    EXPECT_TRUE(known_dlls.contains(dll)) << dll << " is loaded with the program";
  // The system DLLs it needs besides are delay-loaded, from System32 only
  // (WebView2Program.DllsDroppedBesideTheProgramAreNeverLoaded).
}

TEST_F(ProgramFile, CarriesItsManifest) {
  const std::string manifest = resource(MAKEINTRESOURCEW(1), RT_MANIFEST);
  for (const char* part :
       {"<dpiAwareness "
        "xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2<",
        ">UTF-8</activeCodePage>", "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>",
        // Windows 8: the least that layered child windows need.
        "<supportedOS Id=\"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}\"/>"}) {
    EXPECT_NE(manifest.find(part), std::string::npos) << part;
  }
}

TEST_F(ProgramFile, CarriesTheApplicationIconInBothSizes) {
  for (int size : {128, 256}) {
    HICON icon =
        static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, 0));
    ASSERT_TRUE(icon) << size;
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP bitmap{};
    GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
    EXPECT_EQ(bitmap.bmWidth, size);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
  }
}

TEST_F(ProgramFile, CarriesItsVersion) {
  const DWORD size = GetFileVersionInfoSizeW(exe.c_str(), nullptr);
  ASSERT_GT(size, 0u);
  std::string data(size, '\0');
  ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, size, data.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(1, 0));  // 0.1
  EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(0, 1));  // .1.0
  wchar_t* text = nullptr;
  ASSERT_TRUE(VerQueryValueW(data.data(), L"\\StringFileInfo\\040904b0\\ProductVersion",
                             reinterpret_cast<void**>(&text), &length));
  EXPECT_STREQ(text, L"0.1.1");
}

TEST_F(ProgramFile, CarriesEveryPageFileAsItIs) {
  const auto table = win32::page_resource_table();
  ASSERT_FALSE(table.empty());
  for (const auto& entry : table) {
    const auto source = std::filesystem::path(EG_PAGE_DIR) / std::string(entry.path.substr(1));
    EXPECT_EQ(resource(MAKEINTRESOURCEW(entry.id), RT_RCDATA), read_file(source)) << entry.path;
  }
}

}  // namespace
}  // namespace eg
