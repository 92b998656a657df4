// A program under test: started with its standard error on a pipe and the
// record file named in EG_RECORD_FILE, found by its windows, ended when the
// test is done with it.
#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fake_tray_host.h"
#include "test_desktop.h"

namespace eg::test {

inline constexpr DWORD start_timeout_ms = 15000;

inline std::filesystem::path own_folder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::filesystem::path(path).parent_path();
}

inline std::wstring class_of(HWND window) {
  wchar_t name[128] = {};
  GetClassNameW(window, name, 128);
  return name;
}

inline std::wstring text_of(HWND window) {
  wchar_t text[512] = {};
  // WM_GETTEXT reaches controls of another process too.
  SendMessageTimeoutW(window, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                      2000, nullptr);
  return text;
}

// A running program: its process, its standard error and what it recorded.
class Program {
 public:
  Program(const std::filesystem::path& exe, const std::wstring& record_file,
          const std::wstring& args = L"") {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    CreatePipe(&error_read_, &error_write_, &inherit, 0);
    SetHandleInformation(error_read_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdError = error_write_;
    startup.hStdOutput = error_write_;
    SetEnvironmentVariableW(L"EG_RECORD_FILE", record_file.c_str());
    std::wstring command = L"\"" + exe.wstring() + L"\"" + (args.empty() ? L"" : L" " + args);
    started_ = CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                              nullptr, &startup, &process_);
    CloseHandle(error_write_);
  }
  ~Program() {
    if (started_ && running()) {
      TerminateProcess(process_.hProcess, 99);
      WaitForSingleObject(process_.hProcess, 5000);
    }
    if (started_) {
      CloseHandle(process_.hProcess);
      CloseHandle(process_.hThread);
    }
    CloseHandle(error_read_);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool started() const { return started_; }
  HANDLE process() const { return process_.hProcess; }
  bool running() const { return WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT; }

  // The exit code once it ended within the time; messages keep flowing meanwhile.
  std::optional<DWORD> wait_exit(DWORD timeout_ms = start_timeout_ms) {
    if (!pump_until([&] { return !running(); }, timeout_ms)) return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    return code;
  }

  std::string standard_error() {
    std::string text;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(error_read_, buffer, sizeof buffer, &read, nullptr) && read > 0) {
      text.append(buffer, read);
    }
    return text;
  }

  // The program's top-level windows of one class.
  std::vector<HWND> windows(const wchar_t* class_name) const {
    struct Search {
      DWORD pid;
      const wchar_t* class_name;
      std::vector<HWND> found;
    } search{process_.dwProcessId, class_name, {}};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
          auto& s = *reinterpret_cast<Search*>(data);
          DWORD pid = 0;
          GetWindowThreadProcessId(window, &pid);
          if (pid == s.pid && class_of(window) == s.class_name) s.found.push_back(window);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
  }
  std::vector<HWND> visible_windows(const wchar_t* class_name) const {
    std::vector<HWND> visible;
    for (HWND w : windows(class_name)) {
      if (IsWindowVisible(w)) visible.push_back(w);
    }
    return visible;
  }
  // The program's windows of one class among the children of `parent`.
  std::vector<HWND> children(HWND parent, const wchar_t* class_name) const {
    std::vector<HWND> found;
    for (HWND w : children_top_down(parent)) {
      DWORD pid = 0;
      GetWindowThreadProcessId(w, &pid);
      if (pid == process_.dwProcessId && class_of(w) == class_name) found.push_back(w);
    }
    return found;
  }
  // The program's message box, once it shows one within the start time.
  HWND message_box() const {
    HWND box = nullptr;
    pump_until(
        [&] {
          const auto boxes = visible_windows(L"#32770");
          box = boxes.empty() ? nullptr : boxes.front();
          return box != nullptr;
        },
        start_timeout_ms);
    return box;
  }
  HWND tray_window() const {
    const auto found = windows(L"EMBERGLOW.TrayIcon");
    return found.empty() ? nullptr : found.front();
  }

 private:
  PROCESS_INFORMATION process_{};
  HANDLE error_read_ = nullptr;
  HANDLE error_write_ = nullptr;
  bool started_ = false;
};

}  // namespace eg::test
