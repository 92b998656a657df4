// The installer as a user runs it, silently: what it puts in place, the
// installed program running with its tray icon, and what the silent
// uninstaller takes away and leaves. The test is the notification area.
#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "fake_tray_host.h"
#include "platform/windows/autostart_entry.h"
#include "platform/windows/user_folders.h"
#include "stand_in_runtime.h"

namespace eg {
namespace {

using test::pump_until;

constexpr DWORD run_timeout_ms = 60000;
constexpr UINT pause_command = 2, autostart_command = 6;  // tray menu positions from 1
constexpr wchar_t uninstall_key[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\EMBERGLOW";

// Gives the path even when the folder does not exist yet, and an empty path when the lookup fails.
// The buffer is freed in both cases, as SHGetKnownFolderPath asks; CoTaskMemFree accepts null.
std::filesystem::path known_folder(const KNOWNFOLDERID& id) {
  PWSTR path = nullptr;
  std::filesystem::path out;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path))) out = path;
  CoTaskMemFree(path);
  return out;
}

// A missing key or value, a value that is not REG_SZ, and text too long for the buffer all give
// nullopt. The size goes in and comes back in bytes, not characters: 2048 wide characters are 4096
// bytes.
std::optional<std::wstring> string_value(const wchar_t* key, const wchar_t* name) {
  wchar_t text[2048] = {};
  DWORD bytes = sizeof text;
  if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_SZ, nullptr, text, &bytes) !=
      ERROR_SUCCESS)
    return std::nullopt;
  return text;
}

std::optional<DWORD> dword_value(const wchar_t* key, const wchar_t* name) {
  DWORD value = 0;
  DWORD bytes = sizeof value;
  if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_DWORD, nullptr, &value, &bytes) !=
      ERROR_SUCCESS)
    return std::nullopt;
  return value;
}

bool key_exists(const wchar_t* key) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
  RegCloseKey(opened);
  return true;
}

// The file a shortcut starts.
std::filesystem::path shortcut_target(const std::filesystem::path& link) {
  // Needs COM on this thread, which the fixture's SetUp starts. Any step that fails leaves the
  // target empty, so a comparison with the real program path fails.
  IShellLinkW* shell_link = nullptr;
  std::filesystem::path target;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                              IID_PPV_ARGS(&shell_link))))
    return target;
  IPersistFile* file = nullptr;
  if (SUCCEEDED(shell_link->QueryInterface(IID_PPV_ARGS(&file)))) {
    wchar_t path[MAX_PATH] = {};
    // SLGP_RAWPATH gives the path as the shortcut stores it, with environment variables not
    // expanded.
    if (SUCCEEDED(file->Load(link.c_str(), STGM_READ)) &&
        SUCCEEDED(shell_link->GetPath(path, MAX_PATH, nullptr, SLGP_RAWPATH)))
      target = path;
    file->Release();
  }
  shell_link->Release();
  return target;
}

// A started process; it is not ended by the test unless it outlives it.
class Process {
 public:
  explicit Process(std::wstring command) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // CreateProcessW may write into the command line, so it gets the constructor's own copy. With
    // no separate application name the program is taken from the first token, which is why callers
    // put quotes around paths.
    started_ = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                              &startup, &info_);
  }
  ~Process() {
    if (!started_) return;
    // Reached while still running when a test stops early or a wait times out; the exit code 99
    // can't be mistaken for the 0 the tests expect.
    if (running()) TerminateProcess(info_.hProcess, 99);
    CloseHandle(info_.hProcess);
    CloseHandle(info_.hThread);
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool started() const { return started_; }
  bool running() const { return WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT; }
  DWORD id() const { return info_.dwProcessId; }
  // Pumps messages instead of blocking on the process: this thread owns the fake notification
  // area, and a program that sends it a tray request waits for the answer. Gives nullopt when the
  // process never started or is still running at the timeout.
  std::optional<DWORD> wait_exit(DWORD timeout_ms = run_timeout_ms) {
    if (!started_ || !pump_until([&] { return !running(); }, timeout_ms)) return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(info_.hProcess, &code);
    return code;
  }

 private:
  PROCESS_INFORMATION info_{};
  bool started_ = false;
};

// Looks through the top-level windows for one with both this process id and the tray class, and
// returns null if there is none yet, so callers can poll it.
HWND tray_window_of(DWORD pid) {
  struct Search {
    DWORD pid;
    HWND found;
  } search{pid, nullptr};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        wchar_t name[64] = {};
        GetClassNameW(window, name, 64);
        if (owner == s.pid && std::wstring(name) == L"EMBERGLOW.TrayIcon") s.found = window;
        // FALSE ends the enumeration at the first match.
        return !s.found;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The installed program hosts its pages in the web runtime: the stand-in,
// registered as the real one is, for this user.
void register_stand_in_web_runtime() {
  // Clears an earlier registration first, so that only the one made here is found.
  test::remove_runtime();
  test::register_runtime(HKEY_CURRENT_USER);
}

// The tray is a member, so its window exists before SetUp and before any process starts, and it
// goes only after TearDown. Requests pile up over the whole test.
class Installer : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ASSERT_TRUE(std::filesystem::exists(setup)) << setup;
    // An existing installation would be overwritten and then uninstalled by the test, so it stops
    // here instead.
    ASSERT_FALSE(std::filesystem::exists(install_dir)) << "this prefix has it installed already";
    auto dir = win32::config_dir("app.emberglow.desktop");
    ASSERT_TRUE(dir) << dir.error();
    settings_file = *dir / "config.json";
    // With the old file gone, a settings file seen later was written during this test.
    std::filesystem::remove(settings_file);
  }
  void TearDown() override {
    test::remove_runtime();
    // The uninstaller leaves this file on purpose, so the test removes it.
    std::filesystem::remove(settings_file);
    CoUninitialize();
  }

  bool has(DWORD request) const {
    const auto& seen = tray.requests();
    return std::find(seen.begin(), seen.end(), request) != seen.end();
  }

  const std::filesystem::path setup = std::filesystem::path(EG_SETUP).make_preferred();
  // Members are initialised in the order they are declared, so this must stay above `program`,
  // which is built from it.
  const std::filesystem::path install_dir =
      known_folder(FOLDERID_LocalAppData) / "Programs" / "EMBERGLOW";
  const std::filesystem::path program = install_dir / "emberglow.exe";
  const std::filesystem::path shortcut = known_folder(FOLDERID_Programs) / "EMBERGLOW.lnk";
  std::filesystem::path settings_file;
  test::FakeTrayHost tray;
};

TEST_F(Installer, InstallsRunsAndUninstallsSilentlyKeepingTheSettings) {
  // No web runtime in this prefix: a silent install says nothing and goes on.
  {
    Process install(L"\"" + setup.wstring() + L"\" /S");
    ASSERT_TRUE(install.started());
    ASSERT_EQ(install.wait_exit(), std::optional<DWORD>(0));
  }
  EXPECT_TRUE(std::filesystem::exists(program));
  EXPECT_TRUE(std::filesystem::exists(install_dir / "uninstall.exe"));
  EXPECT_EQ(shortcut_target(shortcut), program);
  EXPECT_EQ(string_value(uninstall_key, L"DisplayName"), L"EMBERGLOW");
  EXPECT_EQ(string_value(uninstall_key, L"Publisher"), L"EMBERGLOW");
  EXPECT_EQ(string_value(uninstall_key, L"DisplayVersion"), EG_VERSION);
  EXPECT_EQ(string_value(uninstall_key, L"DisplayIcon"), program.wstring() + L",0");
  const std::wstring uninstaller = L"\"" + (install_dir / "uninstall.exe").wstring() + L"\"";
  EXPECT_EQ(string_value(uninstall_key, L"UninstallString"), uninstaller);
  EXPECT_EQ(string_value(uninstall_key, L"QuietUninstallString"), uninstaller + L" /S");
  EXPECT_EQ(dword_value(uninstall_key, L"NoModify"), std::optional<DWORD>(1));
  EXPECT_EQ(dword_value(uninstall_key, L"NoRepair"), std::optional<DWORD>(1));
  // In KiB: at least the program itself.
  const auto size_kib = dword_value(uninstall_key, L"EstimatedSize");
  ASSERT_TRUE(size_kib);
  // The division rounds down: a program of 2,000,000 bytes asks for at least 1953 KiB.
  EXPECT_GE(*size_kib, std::filesystem::file_size(program) / 1024);

  // Registered only now, so that the install above ran without a runtime.
  register_stand_in_web_runtime();
  Process running(L"\"" + program.wstring() + L"\"");
  ASSERT_TRUE(running.started());
  HWND tray_window = nullptr;
  // The window is looked up only after an icon was added, and a null result keeps the wait going,
  // so tray_window is set once this passes.
  ASSERT_TRUE(pump_until(
      [&] { return has(NIM_ADD) && (tray_window = tray_window_of(running.id())); }, run_timeout_ms))
      << "the installed program shows its tray icon";
  // The user turns on start at login and pauses: a Run value and a settings file.
  PostMessageW(tray_window, WM_COMMAND, MAKEWPARAM(autostart_command, 0), 0);
  PostMessageW(tray_window, WM_COMMAND, MAKEWPARAM(pause_command, 0), 0);
  // Posted messages return before the program handles them, so both effects are awaited.
  ASSERT_TRUE(pump_until([&] {
    return string_value(win32::run_key, L"EMBERGLOW") && std::filesystem::exists(settings_file);
  }));
  EXPECT_EQ(string_value(win32::run_key, L"EMBERGLOW"),
            L"\"" + program.wstring() + L"\" --autostart");

  // The quiet uninstall command as Windows runs it. The uninstaller goes on
  // from a copy of itself, so its effects are awaited rather than its process.
  {
    // Runs the command just as the registry holds it, so its quoting is tried out too. The
    // installed program is still running at this point.
    Process uninstall(*string_value(uninstall_key, L"QuietUninstallString"));
    ASSERT_TRUE(uninstall.started());
    EXPECT_EQ(uninstall.wait_exit(), std::optional<DWORD>(0));
  }
  // The first process may exit while its copy is still at work; the missing key shows that the
  // copy has got this far.
  ASSERT_TRUE(pump_until([&] { return !key_exists(uninstall_key); }, run_timeout_ms));
  // This wait also pumps messages, so the program can deliver its NIM_DELETE before it exits; the
  // next check relies on that.
  EXPECT_EQ(running.wait_exit(), std::optional<DWORD>(0)) << "ended through its own channel";
  EXPECT_TRUE(has(NIM_DELETE));
  // Awaited separately, since the key can be gone before the folder is.
  EXPECT_TRUE(pump_until([&] { return !std::filesystem::exists(install_dir); }));
  EXPECT_FALSE(std::filesystem::exists(shortcut));
  EXPECT_EQ(string_value(win32::run_key, L"EMBERGLOW"), std::nullopt);
  EXPECT_TRUE(std::filesystem::exists(settings_file)) << "the user's settings stay";
}

}  // namespace
}  // namespace eg
