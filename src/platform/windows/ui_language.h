// The user's preferred UI language as the system names it ("zh-TW", "en-US").
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace eg::win32 {

// The first name of a list of NUL-separated names (as
// GetUserPreferredUILanguages gives it), skipping empty and ill-formed ones.
std::optional<std::string> first_language_name(std::wstring_view names);

// The first of the user's preferred UI languages; nullopt when the system
// gives none.
std::optional<std::string> preferred_ui_language();

}  // namespace eg::win32
