// The user's preferred UI languages through GetUserPreferredUILanguages.
#include "platform/windows/ui_language.h"

#include <windows.h>

#include <algorithm>

#include "platform/windows/win32_text.h"

namespace eg::win32 {

// Picks the first usable name from the user's languages in order of preference. The system's list
// holds names that each end in a null, as in "de-DE\0en-US\0\0"; empty names and those that do not
// convert to UTF-8 are passed over.
std::optional<std::string> first_language_name(std::wstring_view names) {
  while (!names.empty()) {
    const std::size_t end = names.find(L'\0');
    const std::wstring_view name = names.substr(0, end);
    if (!name.empty()) {
      if (auto text = to_utf8_strict(name)) return text;
    }
    if (end == std::wstring_view::npos) break;
    names.remove_prefix(end + 1);
  }
  return std::nullopt;
}

std::optional<std::string> preferred_ui_language() {
  ULONG count = 0;
  ULONG size = 0;
  if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size) || size == 0)
    return std::nullopt;
  // The first call, without a buffer, only reports the needed size in characters, final nulls
  // included.
  std::wstring names(size, L'\0');
  if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, names.data(), &size))
    return std::nullopt;
  names.resize(std::min<std::size_t>(size, names.size()));
  return first_language_name(names);
}

}  // namespace eg::win32
