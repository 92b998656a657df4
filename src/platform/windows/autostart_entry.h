// Start at login: a value under the current user's Run key that starts this
// program's own executable with the login arguments.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace eg::win32 {

inline constexpr wchar_t run_key[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// Task Manager's Startup page keeps its own switch for each Run value here:
// a binary value of the same name.
inline constexpr wchar_t startup_approved_key[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

struct AutostartEntry {
  std::wstring value_name;  // the value under the Run key
  std::wstring program;     // full path of the executable
  std::vector<std::string> args;
};

// This executable's entry, named `value_name`.
Result<AutostartEntry> own_autostart_entry(std::string_view value_name,
                                           const std::vector<std::string>& args);

// The value's text: the quoted program path, then the arguments, each quoted
// when it has a space or a quote in it.
std::wstring command_line_of(const AutostartEntry& entry);

// Whether a Run value's text starts `program` (the first token, quoted or
// not, compared as Windows compares paths: without regard to case).
bool command_names_program(std::wstring_view command, std::wstring_view program);

// Whether Task Manager's switch for a Run value is off: its first byte is
// odd (0x03, 0x07 seen for off; 0x02, 0x06 for on). No flag, or one too short
// to say, leaves the value on.
bool approval_disables(std::span<const unsigned char> flag);

// Enabled means the value exists, names this program and Task Manager has not
// switched it off; an entry left by a moved or another copy of the program
// counts as not enabled. Enabling also switches Task Manager's flag back on.
Result<bool> autostart_enabled(const AutostartEntry& entry);
Status enable_autostart(const AutostartEntry& entry);
Status disable_autostart(const AutostartEntry& entry);

}  // namespace eg::win32
