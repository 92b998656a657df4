// A recording in-memory window shell for the core's tests: windows, events,
// posted tasks, tray and autostart live in memory, failures are injectable.
// Its UI thread is the thread that made it: a UI-only call from any other
// thread fails the running test, as it would misbehave in a real shell.
#pragma once

#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "lib/shell.h"

namespace eg::test {

class MemoryMenuItem : public MenuItem {
 public:
  MemoryMenuItem(std::string id, std::string text, std::optional<bool> checked,
                 std::thread::id ui_thread);
  std::string id() const override;
  Status set_text(const std::string& text) override;
  Status set_checked(bool checked) override;

  std::string text() const;
  std::optional<bool> checked() const;  // absent for plain items

 private:
  const std::thread::id ui_thread_;
  mutable std::mutex mutex_;
  std::string id_;
  std::string text_;
  std::optional<bool> checked_;
};

struct MemoryWindow {
  WindowOptions options;
  NativeHandle handle = 0;
  bool visible = false;
  bool minimized = false;
  bool focused = false;
};

struct Emitted {
  std::string event;
  Json payload;
  std::string label;  // the one window it went to; empty: every page
};

struct Attachment {
  std::string label;
  std::int32_t x, y;
  std::uint32_t width, height;
};

class MemoryShell : public Shell {
 public:
  MemoryShell();
  ~MemoryShell() override;

  // ---- configuration (set before the code under test runs) ----
  std::vector<Monitor> monitor_list;
  std::optional<std::string> monitors_error;
  std::set<std::string> failing_windows;  // labels whose creation fails
  std::set<std::string> failing_handles;  // labels without a native handle
  std::optional<std::string> attach_error;
  std::optional<std::string> post_error;
  std::optional<std::string> cache_error;
  std::optional<std::string> open_error;
  std::optional<std::string> failing_menu_item;  // id whose creation fails
  std::optional<std::string> tray_error;
  std::optional<std::string> system_language;
  bool desktop = true;                 // desktop_ready()
  std::set<std::string> out_of_place;  // labels whose window left the desktop
  bool full_screen = false;
  std::string full_screen_app;  // full_screen_culprit()
  bool locked = false;
  std::vector<bool> covered;  // covered_monitors()
  PowerState power;
  bool remote = false;
  bool animations_are_off = false;  // animations_off()
  bool autostart_on = false;
  int autostart_query_failures = 0;                   // the next N queries fail
  std::optional<std::string> autostart_change_error;  // enable/disable fail, change nothing
  std::optional<std::string> build_error;             // run() fails with it
  int run_exit_code = 0;
  // What `capture_page` answers per label (a PNG's bytes); absent: no picture.
  std::map<std::string, std::string> page_pictures;
  // While true, `capture_page` keeps its answers until answer_captures(), as
  // a busy engine does.
  bool hold_captures = false;
  void answer_captures();

  // ---- records ----
  std::vector<std::string> journal() const;  // ordered calls of interest
  int desktop_preparations() const;          // prepare_desktop() calls
  std::vector<WindowOptions> created() const;
  std::vector<std::string> destroyed() const;
  std::optional<MemoryWindow> window(const std::string& label) const;
  std::vector<Emitted> emitted() const;
  std::vector<Attachment> attachments() const;
  std::vector<std::string> opened_urls() const;
  std::vector<std::string> log_lines() const;  // "<kind> <text>"
  std::optional<int> exit_code() const;
  std::optional<ShellConfig> config() const;
  std::optional<TraySpec> tray() const;
  std::shared_ptr<MemoryMenuItem> item(const std::string& id) const;
  std::size_t pending_tasks() const;
  void run_posted();  // runs the posted tasks, in order, on the calling thread
  void minimize(const std::string& label);
  void clear_records();  // forgets journal, creations, destroys, events, attachments
  // Adds an entry to the journal, for test steps that the shell does not see.
  void note(const std::string& entry);

  const std::filesystem::path& config_folder() const { return config_dir_; }
  const std::filesystem::path& cache_folder() const { return cache_dir_; }

  // ---- Shell ----
  Result<int> run(ShellConfig config) override;
  void exit(int code) override;
  Status post(std::function<void()> task) override;
  Status create_window(const WindowOptions& options) override;
  std::vector<std::string> window_labels() const override;
  Status destroy_window(const std::string& label) override;
  Status show_window(const std::string& label) override;
  Result<bool> is_minimized(const std::string& label) const override;
  Status restore_window(const std::string& label) override;
  Status focus_window(const std::string& label) override;
  Result<NativeHandle> native_handle(const std::string& label) const override;
  Result<std::vector<Monitor>> monitors() const override;
  Status emit(const std::string& event, const Json& payload) override;
  Status emit_to(const std::string& label, const std::string& event, const Json& payload) override;
  Result<std::shared_ptr<MenuItem>> create_menu_item(const std::string& id,
                                                     const std::string& text) override;
  Result<std::shared_ptr<MenuItem>> create_check_item(const std::string& id,
                                                      const std::string& text,
                                                      bool checked) override;
  Status create_tray(TraySpec tray_icon) override;
  Result<bool> autostart_enabled() override;
  Status enable_autostart() override;
  Status disable_autostart() override;
  Status open_url(const std::string& url) override;
  Result<std::filesystem::path> config_dir() const override;
  Result<std::filesystem::path> cache_dir() const override;
  std::optional<std::string> preferred_ui_language() const override;
  Status attach_to_desktop(NativeHandle handle, const Rect& monitor) override;
  void prepare_desktop() override;
  bool desktop_ready() override;
  bool wall_in_place(NativeHandle handle) override;
  void log_event(LogKind kind, std::string_view text) override;
  void remove_poster(const std::string& label) override;
  void reload_page(const std::string& label) override;
  void capture_page(const std::string& label,
                    std::function<void(std::optional<std::string>)> done) override;
  bool full_screen_active() override;
  std::string full_screen_culprit() override;
  bool session_locked() override;
  std::vector<bool> covered_monitors() override;
  PowerState power_state() override;
  bool remote_session() override;
  bool animations_off() override;

 private:
  void log(std::string entry) const;
  Result<std::shared_ptr<MenuItem>> add_item(const std::string& id, const std::string& text,
                                             std::optional<bool> checked);

  const std::thread::id ui_thread_ = std::this_thread::get_id();
  mutable std::recursive_mutex mutex_;
  mutable std::vector<std::string> journal_;
  std::filesystem::path root_, config_dir_, cache_dir_;
  std::map<std::string, MemoryWindow> windows_;
  std::vector<WindowOptions> created_;
  std::vector<std::string> destroyed_;
  std::vector<Emitted> emitted_;
  std::vector<Attachment> attachments_;
  int preparations_ = 0;
  std::vector<std::string> opened_;
  std::vector<std::string> log_lines_;
  std::deque<std::function<void()>> posted_;
  std::vector<std::function<void()>> held_captures_;
  std::map<std::string, std::shared_ptr<MemoryMenuItem>> items_;
  std::optional<TraySpec> tray_;
  std::optional<ShellConfig> config_;
  std::optional<int> exit_code_;
  NativeHandle next_handle_ = 1;
};

}  // namespace eg::test
