// The runtime loader: the Evergreen runtime from its update client's
// registry entries (machine-wide, then per user, always the 32-bit view,
// where the update client writes); in test builds WebView2Loader.dll beside
// the program first.
#include "platform/windows/webview2/webview2_loader.h"

#include <cwchar>
#include <optional>
#include <string>

#include "platform/windows/win32_text.h"

namespace eg::win32 {
namespace {

constexpr wchar_t runtime_guid[] = L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr int installed_runtime = 0;

std::filesystem::path own_folder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  return std::filesystem::path(path).parent_path();
}

std::optional<std::wstring> registry_text(HKEY root, const std::wstring& key, const wchar_t* name) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &opened) !=
      ERROR_SUCCESS)
    return std::nullopt;
  std::optional<std::wstring> text;
  DWORD bytes = 0;
  if (RegGetValueW(opened, nullptr, name, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) ==
      ERROR_SUCCESS) {
    std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
    if (RegGetValueW(opened, nullptr, name, RRF_RT_REG_SZ, nullptr, value.data(), &bytes) ==
        ERROR_SUCCESS) {
      value.resize(wcslen(value.c_str()));
      text = std::move(value);
    }
  }
  RegCloseKey(opened);
  return text;
}

// The runtime's library under one registry root, when it is installed there:
// the update client's version is set and not the "uninstalled" 0.0.0.0.
std::optional<std::filesystem::path> installed_library(HKEY root) {
  const std::wstring base = L"SOFTWARE\\Microsoft\\EdgeUpdate\\";
  const auto version = registry_text(root, base + L"Clients\\" + runtime_guid, L"pv");
  if (!version || version->empty() || *version == L"0.0.0.0") return std::nullopt;
  const auto folder = registry_text(root, base + L"ClientState\\" + runtime_guid, L"EBWebView");
  if (!folder || folder->empty()) return std::nullopt;
  auto library =
      std::filesystem::path(*folder) / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll";
  std::error_code error;
  if (!std::filesystem::is_regular_file(library, error)) return std::nullopt;
  return library;
}

Result<FARPROC> load_entry(const std::filesystem::path& library, const char* entry) {
  // The runtime's neighbours come from its own folder, everything else from
  // System32. The folder never joins the process's search path: it is the
  // user's to write, and every later load by name (the delay-loaded system
  // DLLs too) would look there before System32.
  // Never unloaded: environments and views call into it until the process ends.
  HMODULE module = LoadLibraryExW(library.c_str(), nullptr,
                                  LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!module) {
    return std::unexpected(to_utf8(library.wstring()) + ": " + last_error_description());
  }
  FARPROC proc = GetProcAddress(module, entry);
  if (!proc) return std::unexpected(to_utf8(library.wstring()) + ": no " + entry);
  return proc;
}

// An exported function by its real type (through the generic function type,
// which the compiler accepts for any).
template <class Function>
Function entry_as(FARPROC proc) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(proc));
}

}  // namespace

const char missing_runtime_text[] =
    "the Microsoft Edge WebView2 Runtime is not installed; get it from "
    "https://developer.microsoft.com/microsoft-edge/webview2/";

Result<EnvironmentFactory> load_webview2_runtime(RuntimeSearch search) {
  const auto beside = own_folder() / L"WebView2Loader.dll";
  std::error_code error;
  if (search == RuntimeSearch::loader_beside_program_first &&
      std::filesystem::is_regular_file(beside, error)) {
    auto proc = load_entry(beside, "CreateCoreWebView2EnvironmentWithOptions");
    if (!proc) return std::unexpected(proc.error());
    auto create = entry_as<wv2::CreateEnvironmentWithOptions>(*proc);
    return [create](const std::filesystem::path& user_data, wv2::EnvironmentOptions* options,
                    wv2::EnvironmentCompletedHandler* h) {
      return create(nullptr, user_data.c_str(), options, h);
    };
  }
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    const auto library = installed_library(root);
    if (!library) continue;
    auto proc = load_entry(*library, "CreateWebViewEnvironmentWithOptionsInternal");
    if (!proc) return std::unexpected(proc.error());
    auto create = entry_as<wv2::CreateEnvironmentInternal>(*proc);
    return [create](const std::filesystem::path& user_data, wv2::EnvironmentOptions* options,
                    wv2::EnvironmentCompletedHandler* h) {
      return create(true, installed_runtime, user_data.c_str(), options, h);
    };
  }
  return std::unexpected(std::string(missing_runtime_text));
}

}  // namespace eg::win32
