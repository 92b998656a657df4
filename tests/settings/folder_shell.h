// A shell that only knows its per-user folders, for code that needs nothing
// else from it (settings store, data service command).
#pragma once

#include <filesystem>
#include <string>

#include "lib/shell.h"

namespace eg::testing {

// Gives code under test a config and a cache folder from two public fields, and declines the rest
// of the shell's work. Operations that return a Result or Status fail with one shared error text,
// while those with plain return types answer with an empty or false value, so callers see no
// windows, no covered monitors and an unlocked session. A test assigns the fields before the code
// under test asks for them.
class FolderShell final : public Shell {
 public:
  // A folder given as an error text stands for a folder the system cannot name.
  Result<std::filesystem::path> config_folder = std::unexpected(std::string("no config folder"));
  // Independent of config_folder, so a test can supply one folder and let the other fail.
  Result<std::filesystem::path> cache_folder = std::unexpected(std::string("no cache folder"));

  // Reads the field at each call, so a later assignment shows in the next answer.
  Result<std::filesystem::path> config_dir() const override { return config_folder; }
  Result<std::filesystem::path> cache_dir() const override { return cache_folder; }

  Result<int> run(ShellConfig) override { return unsupported(); }
  // Returns to the caller, unlike a real exit, so the code after the call still runs.
  void exit(int) override {}
  // The function is dropped without being run, and the error tells the caller so.
  Status post(std::function<void()>) override { return unsupported(); }
  Status create_window(const WindowOptions&) override { return unsupported(); }
  // A plain list cannot carry an error, so it is empty.
  std::vector<std::string> window_labels() const override { return {}; }
  Status destroy_window(const std::string&) override { return unsupported(); }
  Status show_window(const std::string&) override { return unsupported(); }
  Result<bool> is_minimized(const std::string&) const override { return unsupported(); }
  Status restore_window(const std::string&) override { return unsupported(); }
  Status focus_window(const std::string&) override { return unsupported(); }
  Result<NativeHandle> native_handle(const std::string&) const override { return unsupported(); }
  Result<std::vector<Monitor>> monitors() const override { return unsupported(); }
  Status emit(const std::string&, const Json&) override { return unsupported(); }
  Status emit_to(const std::string&, const std::string&, const Json&) override {
    return unsupported();
  }
  Result<std::shared_ptr<MenuItem>> create_menu_item(const std::string&,
                                                     const std::string&) override {
    return unsupported();
  }
  Result<std::shared_ptr<MenuItem>> create_check_item(const std::string&, const std::string&,
                                                      bool) override {
    return unsupported();
  }
  Status create_tray(TraySpec) override { return unsupported(); }
  Result<bool> autostart_enabled() override { return unsupported(); }
  Status enable_autostart() override { return unsupported(); }
  Status disable_autostart() override { return unsupported(); }
  Status open_url(const std::string&) override { return unsupported(); }
  std::optional<std::string> preferred_ui_language() const override { return std::nullopt; }
  Status attach_to_desktop(NativeHandle, const Rect&) override { return unsupported(); }
  // False here and from session_locked, with no covered monitors, gives callers no reason to
  // pause.
  bool full_screen_active() override { return false; }
  bool session_locked() override { return false; }
  std::vector<bool> covered_monitors() override { return {}; }

 private:
  // std::unexpected converts to a Result of any value type and to Status, so one helper serves all
  // these overrides.
  static std::unexpected<std::string> unsupported() {
    return std::unexpected(std::string("not part of the folder shell"));
  }
};

}  // namespace eg::testing
