// What the test build of emberglow.exe puts in place of the product's web
// engine and extras: the recording engine and a menu hook, both writing JSON
// lines to the file named by EG_RECORD_FILE.
#include <cstdlib>

#include "platform/windows/windows_shell.h"
#include "recording_web_engine.h"

namespace eg {
namespace {

std::wstring record_file() {
  const wchar_t* file = _wgetenv(L"EG_RECORD_FILE");
  return file ? file : L"";
}

}  // namespace

ShellExtras shell_extras() {
  ShellExtras extras;
  extras.on_tray_menu = [file = record_file()](const std::vector<ShownMenuItem>& items) {
    nlohmann::json menu = nlohmann::json::array();
    for (const auto& item : items) {
      menu.push_back({{"id", item.id}, {"text", item.text}, {"checked", item.checked}});
    }
    if (!file.empty()) test::append_record(file, {{"menu", menu}});
  };
  extras.on_desktop_event = [file = record_file()](const std::string& reason) {
    if (!file.empty()) test::append_record(file, {{"desktop_event", reason}});
  };
  return extras;
}

namespace win32 {

Result<std::unique_ptr<WebEngine>> make_web_engine(EngineSetup setup) {
  // Made once, at start-up: a good moment to record what the manifest set up.
  const std::wstring file = record_file();
  if (!file.empty()) {
    const DPI_AWARENESS_CONTEXT context = GetThreadDpiAwarenessContext();
    test::append_record(
        file,
        {{"process",
          {{"code_page", GetACP()},
           {"dpi_awareness", static_cast<int>(GetAwarenessFromDpiAwarenessContext(context))}}}});
  }
  return std::make_unique<test::RecordingEngine>(std::move(setup.pages), file);
}

}  // namespace win32
}  // namespace eg
