// The Run-key value of start at login.
#include "platform/windows/autostart_entry.h"

#include <windows.h>

#include <vector>

#include "platform/windows/win32_text.h"

namespace eg::win32 {
namespace {

// Writes, reads and removes one value under the current user's Run key. own_autostart_entry()
// builds the entry that the enable, disable and query functions take. Enabling writes the command
// line and then, if needed, resets Task Manager's flag; the query parses the stored text back and
// needs both the program path and the flag to agree. Failed writes and deletes come back as text
// naming the call, while a missing value simply means off.
std::string registry_error(const char* call, LSTATUS status) {
  return std::string(call) + ": " + error_description(static_cast<unsigned long>(status));
}

std::wstring quoted_argument(const std::string& arg) {
  const std::wstring wide = to_utf16(arg);
  // Plain arguments pass unchanged. An empty one must still be quoted, as "", or it would vanish
  // from the command line; a b becomes "a b".
  if (!wide.empty() && wide.find_first_of(L" \t\"") == std::wstring::npos) return wide;
  std::wstring out = L"\"";
  for (wchar_t c : wide) {
    if (c == L'"') out += L'\\';
    out += c;
  }
  return out + L"\"";
}

// The command's first token: up to the closing quote, or to the first blank.
std::wstring_view first_token(std::wstring_view command) {
  while (!command.empty() && (command.front() == L' ' || command.front() == L'\t')) {
    command.remove_prefix(1);
  }
  if (!command.empty() && command.front() == L'"') {
    command.remove_prefix(1);
    const auto end = command.find(L'"');
    // An opening quote without a closing one yields an empty token, which command_names_program()
    // takes as no match. The view returned points into the caller's text.
    return end == std::wstring_view::npos ? std::wstring_view{} : command.substr(0, end);
  }
  // An unquoted path ends at its first blank, so C:\My Apps\x.exe gives just C:\My.
  return command.substr(0, command.find_first_of(L" \t"));
}

// The switch Task Manager keeps for the value; empty when there is none.
std::vector<unsigned char> approval_flag(const AutostartEntry& entry) {
  std::vector<unsigned char> flag(64);
  DWORD bytes = static_cast<DWORD>(flag.size());
  // Any failure, including a missing value, another type or data over 64 bytes, returns an empty
  // flag, which approval_disables() reads as not switched off.
  if (RegGetValueW(HKEY_CURRENT_USER, startup_approved_key, entry.value_name.c_str(),
                   RRF_RT_REG_BINARY, nullptr, flag.data(), &bytes) != ERROR_SUCCESS)
    return {};
  flag.resize(bytes);
  return flag;
}

// Task Manager's "enabled": 0x02 and no time of switching off.
Status approve(const AutostartEntry& entry) {
  // The remaining eleven bytes are zero-initialised.
  const unsigned char enabled[12] = {0x02};
  const LSTATUS status =
      RegSetKeyValueW(HKEY_CURRENT_USER, startup_approved_key, entry.value_name.c_str(), REG_BINARY,
                      enabled, sizeof enabled);
  if (status != ERROR_SUCCESS) return std::unexpected(registry_error("RegSetKeyValue", status));
  return {};
}

}  // namespace

bool approval_disables(std::span<const unsigned char> flag) {
  return !flag.empty() && (flag[0] & 1) != 0;
}

Result<AutostartEntry> own_autostart_entry(std::string_view value_name,
                                           const std::vector<std::string>& args) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return std::unexpected("GetModuleFileName: " + last_error_description());
    // A path that doesn't fit is cut and reported with a length equal to the buffer's, so only a
    // smaller length is complete. The buffer then doubles, from 260 to 520 to 1040 characters,
    // until it is.
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  return AutostartEntry{to_utf16(value_name), path, args};
}

std::wstring command_line_of(const AutostartEntry& entry) {
  // The program is quoted even without blanks in its path, so first_token() gets the whole path
  // back when the value is read.
  std::wstring command = L"\"" + entry.program + L"\"";
  for (const auto& arg : entry.args) command += L" " + quoted_argument(arg);
  return command;
}

bool command_names_program(std::wstring_view command, std::wstring_view program) {
  const std::wstring_view token = first_token(command);
  if (token.empty() || program.empty()) return false;
  // The token is a slice of the command with no terminator of its own, so both lengths are passed
  // explicitly.
  return CompareStringOrdinal(token.data(), static_cast<int>(token.size()), program.data(),
                              static_cast<int>(program.size()), TRUE) == CSTR_EQUAL;
}

Result<bool> autostart_enabled(const AutostartEntry& entry) {
  // REG_SZ, and REG_EXPAND_SZ given back expanded.
  DWORD bytes = 0;
  // The first call only asks for the size; the second fetches the text.
  LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, run_key, entry.value_name.c_str(), RRF_RT_REG_SZ,
                                nullptr, nullptr, &bytes);
  if (status == ERROR_FILE_NOT_FOUND) return false;
  // A value of another type is not an entry that starts anything.
  if (status == ERROR_UNSUPPORTED_TYPE) return false;
  if (status != ERROR_SUCCESS) return std::unexpected(registry_error("RegGetValue", status));
  // One character more than reported leaves room for a terminator: 40 bytes make a buffer of 21
  // characters.
  std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  status = RegGetValueW(HKEY_CURRENT_USER, run_key, entry.value_name.c_str(), RRF_RT_REG_SZ,
                        nullptr, text.data(), &bytes);
  // The value can be deleted between the two calls, which counts as off and not as a failure.
  if (status == ERROR_FILE_NOT_FOUND) return false;
  if (status != ERROR_SUCCESS) return std::unexpected(registry_error("RegGetValue", status));
  // Cuts the text at its terminator, so the zeros padding the buffer don't become part of the
  // command.
  text.resize(wcsnlen(text.c_str(), text.size()));
  return command_names_program(text, entry.program) && !approval_disables(approval_flag(entry));
}

Status enable_autostart(const AutostartEntry& entry) {
  const std::wstring command = command_line_of(entry);
  // The size is in bytes and counts the terminator, as REG_SZ data should: 10 characters are
  // stored as 22 bytes.
  const LSTATUS status =
      RegSetKeyValueW(HKEY_CURRENT_USER, run_key, entry.value_name.c_str(), REG_SZ, command.c_str(),
                      static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
  if (status != ERROR_SUCCESS) return std::unexpected(registry_error("RegSetKeyValue", status));
  // Switched off in Task Manager, the value alone would never run.
  if (approval_disables(approval_flag(entry))) return approve(entry);
  return {};
}

Status disable_autostart(const AutostartEntry& entry) {
  const LSTATUS status = RegDeleteKeyValueW(HKEY_CURRENT_USER, run_key, entry.value_name.c_str());
  // A value that is already gone is the state wanted, so disabling twice succeeds. Task Manager's
  // flag is left alone; enabling checks it again.
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
    return std::unexpected(registry_error("RegDeleteKeyValue", status));
  }
  return {};
}

}  // namespace eg::win32
