// The Windows shell: facilities in order, then one message loop on this
// thread that runs the start-up step, the tray, the windows and the bridge.
#include "platform/windows/windows_shell.h"

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "base/json.h"
#include "lib/command_runner.h"
#include "lib/page_files.h"
#include "lib/ready_step.h"
#include "platform/windows/autostart_entry.h"
#include "platform/windows/desktop/covered_monitors.h"
#include "platform/windows/desktop/desktop_attachment.h"
#include "platform/windows/desktop/desktop_events.h"
#include "platform/windows/desktop/full_screen.h"
#include "platform/windows/desktop/window_events.h"
#include "platform/windows/monitor_list.h"
#include "platform/windows/power_status.h"
#include "platform/windows/session_lock.h"
#include "platform/windows/single_instance.h"
#include "platform/windows/tray_icon.h"
#include "platform/windows/ui_language.h"
#include "platform/windows/ui_thread.h"
#include "platform/windows/url_opener.h"
#include "platform/windows/user_folders.h"
#include "platform/windows/webview2/page_bridge.h"
#include "platform/windows/webview2/page_resources.h"
#include "platform/windows/webview2/web_windows.h"
#include "platform/windows/win32_text.h"

namespace eg {
namespace {

using namespace eg::win32;

constexpr int application_icon_id = 1;  // the first ICON of emberglow.rc
// How long `--quit` waits for the running instance to end: it removes its
// tray icon and windows first, which takes well under a second.
constexpr DWORD quit_wait_ms = 10000;
// How long the core's last work (its posters) may hold up the end.
constexpr std::uint32_t last_work_limit_ms = 2000;

Status not_on_ui_thread() {
  return std::unexpected(std::string("window calls belong on the UI thread"));
}

// This process's command line and working folder, for a hand-over.
HandOver this_process() {
  HandOver handover;
  int argc = 0;
  if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc)) {
    for (int i = 0; i < argc; ++i) handover.argv.push_back(to_utf8(argv[i]));
    LocalFree(argv);
  }
  std::wstring cwd(GetCurrentDirectoryW(0, nullptr), L'\0');
  cwd.resize(GetCurrentDirectoryW(static_cast<DWORD>(cwd.size()), cwd.data()));
  handover.cwd = to_utf8(cwd);
  return handover;
}

// `--quit` anywhere after the program's own path.
bool asks_to_quit(const HandOver& launch) {
  return std::find(launch.argv.begin() + std::min<std::size_t>(1, launch.argv.size()),
                   launch.argv.end(), quit_argument) != launch.argv.end();
}

// The application icon at a system size for `dpi`; null when the build has none.
HICON load_icon(int width_metric, int height_metric, UINT dpi = USER_DEFAULT_SCREEN_DPI) {
  return static_cast<HICON>(
      LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(application_icon_id), IMAGE_ICON,
                 GetSystemMetricsForDpi(width_metric, dpi),
                 GetSystemMetricsForDpi(height_metric, dpi), LR_DEFAULTCOLOR));
}

std::optional<PageFile> find_page(std::string_view request_path) {
  const PackedFile* file = find_page_file(packed_pages(), request_path);
  if (!file) return std::nullopt;
  const std::string_view type = mime_type_for(file->path);
  // The root page stands in for unknown page addresses only: a script, style
  // or image that does not exist is a real 404, not the root page's markup.
  const auto name = request_path.substr(request_path.rfind('/') + 1);
  if (name.find('.') != std::string_view::npos && mime_type_for(request_path) != type)
    return std::nullopt;
  return PageFile{file->stored, type};
}

class WindowsShell final : public Shell {
 public:
  explicit WindowsShell(ShellExtras extras) : extras_(std::move(extras)) {}

  Result<int> run(ShellConfig config) override;
  void exit(int code) override;
  Status post(std::function<void()> task) override { return ui_.post(std::move(task)); }

  Status create_window(const WindowOptions& options) override {
    return on_ui_thread() ? windows_->create(options) : not_on_ui_thread();
  }
  std::vector<std::string> window_labels() const override {
    return windows_ ? windows_->labels() : std::vector<std::string>{};
  }
  Status destroy_window(const std::string& label) override {
    return on_ui_thread() ? windows_->destroy(label) : not_on_ui_thread();
  }
  Status show_window(const std::string& label) override {
    return on_ui_thread() ? windows_->show(label) : not_on_ui_thread();
  }
  Result<bool> is_minimized(const std::string& label) const override {
    if (!on_ui_thread()) return std::unexpected(not_on_ui_thread().error());
    return windows_->is_minimized(label);
  }
  Status restore_window(const std::string& label) override {
    return on_ui_thread() ? windows_->restore(label) : not_on_ui_thread();
  }
  Status focus_window(const std::string& label) override {
    return on_ui_thread() ? windows_->focus(label) : not_on_ui_thread();
  }
  Result<NativeHandle> native_handle(const std::string& label) const override {
    if (!on_ui_thread()) return std::unexpected(not_on_ui_thread().error());
    HWND window = windows_->find(label);
    if (!window) return std::unexpected("no window labelled `" + label + "`");
    return reinterpret_cast<NativeHandle>(window);
  }

  void remove_poster(const std::string& label) override {
    if (on_ui_thread()) windows_->remove_poster(label);
  }
  void reload_page(const std::string& label) override {
    if (on_ui_thread()) windows_->reload(label);
  }
  void capture_page(const std::string& label,
                    std::function<void(std::optional<std::string>)> done) override {
    if (!on_ui_thread()) return done(std::nullopt);
    windows_->capture(label, std::move(done));
  }

  Result<std::vector<Monitor>> monitors() const override { return list_monitors(); }
  Status emit(const std::string& event, const Json& payload) override;
  Status emit_to(const std::string& label, const std::string& event, const Json& payload) override;

  Result<std::shared_ptr<MenuItem>> create_menu_item(const std::string& id,
                                                     const std::string& text) override {
    if (!on_ui_thread()) return std::unexpected(not_on_ui_thread().error());
    return std::make_shared<TrayMenuItem>(id, text, TrayMenuItem::Kind::text, false);
  }
  Result<std::shared_ptr<MenuItem>> create_check_item(const std::string& id,
                                                      const std::string& text,
                                                      bool checked) override {
    if (!on_ui_thread()) return std::unexpected(not_on_ui_thread().error());
    return std::make_shared<TrayMenuItem>(id, text, TrayMenuItem::Kind::check, checked);
  }
  Status create_tray(TraySpec tray_icon) override;

  Result<bool> autostart_enabled() override;
  Status enable_autostart() override;
  Status disable_autostart() override;

  Status open_url(const std::string& url) override { return win32::open_url(url); }

  Result<std::filesystem::path> config_dir() const override {
    return win32::config_dir(config_.identifier);
  }
  Result<std::filesystem::path> cache_dir() const override {
    return win32::cache_dir(config_.identifier);
  }
  std::optional<std::string> preferred_ui_language() const override {
    return win32::preferred_ui_language();
  }

  Status attach_to_desktop(NativeHandle handle, const Rect& monitor) override;
  void prepare_desktop() override {
    if (on_ui_thread()) win32::prepare_desktop();
  }
  bool desktop_ready() override { return on_ui_thread() && win32::desktop_ready(); }
  bool wall_in_place(NativeHandle handle) override;
  bool full_screen_active() override;
  std::string full_screen_culprit() override {
    std::lock_guard lock(culprit_mutex_);
    return culprit_;
  }
  bool session_locked() override { return session_lock_.locked(); }
  PowerState power_state() override { return power_.state(); }
  bool remote_session() override { return session_lock_.remote(); }
  std::vector<bool> covered_monitors() override;
  void log_event(LogKind kind, std::string_view text) override {
    if (log_) log_->write(kind, text);
  }

 private:
  bool on_ui_thread() const { return ui_.on_ui_thread() && windows_; }
  Result<int> fail(const std::string& error);
  Result<SingleInstance::Role> start_facilities();
  void run_ready();
  void last_window_closed();
  void start_last_work(std::function<void()> then);
  void end_after_last_work(int code);
  void session_end(SessionEnd step);
  void finish(int code);
  // Asks the core to look at its wallpaper windows again, out of the window
  // procedure that heard the news (the check may wait on Explorer).
  void desktop_changed(std::string_view reason);
  void tray_refused(const std::string& error, std::optional<UINT> retry_ms);
  // Asks the core's watcher to look now. Any thread.
  void sight_changed() {
    if (config_.on_sight_changed) config_.on_sight_changed(*this);
  }

  ShellExtras extras_;
  ShellConfig config_;
  UiThread ui_;
  SessionLock session_lock_;
  SingleInstance instance_;
  CommandRunner runner_{[this](std::function<void()> task) { return post(std::move(task)); }};
  std::unique_ptr<WebEngine> engine_;
  std::unique_ptr<WebWindows> windows_;
  TrayIcon tray_;
  DesktopEvents desktop_events_;
  PowerStatus power_;
  WindowEvents window_events_;
  std::map<HWND, DesktopSpot> spots_;  // where each attached window went
  std::unique_ptr<EventLog> log_;
  HICON icon_ = nullptr;        // window title bars and Alt+Tab
  HICON small_icon_ = nullptr;  // small title icons (the tray loads its own per DPI)
  std::optional<AutostartEntry> autostart_;
  std::optional<std::string> failure_;
  std::mutex culprit_mutex_;
  std::string culprit_;  // of the last full-screen answer
  std::atomic<bool> notification_logged_{false};
  int exit_code_ = 0;
  std::shared_ptr<bool> last_work_done_;  // set once the last work has begun
  bool leaving_ = false;                  // the program ends once its last work is done
};

Result<int> WindowsShell::fail(const std::string& error) {
  // A program without a console: the message box is where the user sees it.
  const std::wstring text = to_utf16("error while building " + config_.product_name + ": " + error);
  MessageBoxW(nullptr, text.c_str(), to_utf16(config_.product_name).c_str(),
              MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
  return std::unexpected(error);
}

Result<SingleInstance::Role> WindowsShell::start_facilities() {
  // 1. Single instance.
  auto role = instance_.acquire(config_.identifier, this_process());
  if (!role) return std::unexpected("single instance: " + role.error());
  if (*role == SingleInstance::Role::handed_over) return role;
  auto listening =
      instance_.listen([this](std::function<void()> task) { return post(std::move(task)); },
                       [this](HandOver handover) {
                         if (handover.request == HandOverRequest::quit) return exit(0);
                         if (config_.on_second_launch)
                           config_.on_second_launch(*this, handover.argv, handover.cwd);
                       });
  if (!listening) return std::unexpected("single instance: " + listening.error());
  // 2. Start at login: the entry names this executable.
  auto entry = own_autostart_entry(config_.product_name, config_.autostart_args);
  if (!entry) return std::unexpected("start at login: " + entry.error());
  autostart_ = std::move(*entry);
  // 3. The opener needs the shell's COM objects on this thread.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  if (FAILED(com))
    return std::unexpected("opener: " + error_description(static_cast<unsigned long>(com)));
  return role;
}

Result<int> WindowsShell::run(ShellConfig config) {
  config_ = std::move(config);
  // No message box here: the uninstaller runs it, often silently.
  if (HandOver launch = this_process(); asks_to_quit(launch)) {
    const Status ended = end_first_instance(config_.identifier, std::move(launch), quit_wait_ms);
    if (!ended) return std::unexpected(std::string(quit_argument) + ": " + ended.error());
    return 0;
  }
  if (auto started = ui_.start(); !started) return fail(started.error());
  // The log sits with the program's other local files; without it nothing is logged.
  if (auto local = win32::cache_dir(config_.identifier))
    log_ = std::make_unique<EventLog>(*local / "emberglow.log");
  // Lock and unlock arrive as messages to the UI thread's window; if the system
  // will not send them, the session counts as never locked.
  ui_.on_message([this](UINT message, WPARAM wparam, LPARAM) {
    const bool session = session_lock_.on_message(message, wparam);
    if (session) sight_changed();  // lock, unlock, remote or console connect
    return session;
  });
  session_lock_.watch(ui_.window());
  const auto role = start_facilities();
  if (!role) return fail(role.error());
  if (*role == SingleInstance::Role::handed_over) return 0;

  const UINT dpi = GetDpiForSystem();
  icon_ = load_icon(SM_CXICON, SM_CYICON, dpi);
  small_icon_ = load_icon(SM_CXSMICON, SM_CYSMICON, dpi);
  auto data_dir = win32::cache_dir(config_.identifier);
  if (!data_dir) return fail(data_dir.error());
  auto engine =
      make_web_engine({find_page, *data_dir / "WebView2",
                       [this](LogKind kind, const std::string& text) { log_event(kind, text); }});
  if (!engine) return fail(engine.error());
  engine_ = std::move(*engine);
  windows_ = std::make_unique<WebWindows>(*engine_, page_call_handler(runner_),
                                          WindowIcons{icon_, small_icon_});
  windows_->on_last_closed([this] { last_window_closed(); });
  windows_->on_desktop_news([this](std::string_view reason) { desktop_changed(reason); });
  desktop_events_.start([this](std::string_view reason) { desktop_changed(reason); },
                        [this](UINT message, WPARAM wparam, LPARAM) {
                          // From anyone: only a reason to look again.
                          if (power_message_asks_for_a_look(message, wparam)) sight_changed();
                        });
  // Settings come through the system's callbacks, never through messages.
  power_.watch([this] { sight_changed(); });
  window_events_.start([this] { sight_changed(); });
  desktop_events_.on_session_end([this](SessionEnd step) { session_end(step); });
  runner_.set_commands(*this, config_.commands);
  if (auto queued = post([this] { run_ready(); }); !queued) return fail(queued.error());

  const int code = ui_.run_loop();
  if (failure_) return fail(*failure_);
  return code;
}

void WindowsShell::run_ready() {
  if (const Status status = run_ready_step(config_, *this); !status) {
    failure_ = status.error();
    finish(1);
  }
}

void WindowsShell::exit(int code) {
  if (!ui_.on_ui_thread()) {
    (void)post([this, code] { exit(code); });
    return;
  }
  if (ui_.ending() || leaving_) return;
  if (config_.on_exit_requested && !config_.on_exit_requested(code)) return;
  end_after_last_work(code);
}

void WindowsShell::last_window_closed() {
  if (ui_.ending() || leaving_) return;
  if (config_.on_exit_requested && !config_.on_exit_requested(std::nullopt)) return;
  end_after_last_work(0);
}

void WindowsShell::start_last_work(std::function<void()> then) {
  last_work_done_ = std::make_shared<bool>(false);
  auto done = [flag = last_work_done_, then = std::move(then)] {
    *flag = true;
    if (then) then();
  };
  if (!config_.before_exit) return done();
  guarded([&] { config_.before_exit(*this, done); });
}

void WindowsShell::end_after_last_work(int code) {
  leaving_ = true;
  auto end = [this, code, ended = std::make_shared<bool>(false)] {
    if (std::exchange(*ended, true) || ui_.ending()) return;
    finish(code);
  };
  run_after(last_work_limit_ms, end);
  start_last_work(end);
}

void WindowsShell::session_end(SessionEnd step) {
  if (ui_.ending()) return;
  if (step == SessionEnd::asked && !last_work_done_) return start_last_work({});
  if (step == SessionEnd::cancelled) {
    last_work_done_.reset();  // the session goes on, and so does the program
    return;
  }
  if (step != SessionEnd::ending) return;
  // The process ends when this message's handling returns: the last work
  // gets its chance here, on this thread, and not a moment longer.
  if (!last_work_done_) start_last_work({});
  const auto flag = last_work_done_;
  pump_until([flag] { return *flag; }, last_work_limit_ms);
  finish(0);
}

void WindowsShell::finish(int code) {
  exit_code_ = code;
  log_event(LogKind::stop, "exit code " + std::to_string(code));
  ui_.end();
  window_events_.stop();
  power_.stop();
  desktop_events_.stop();
  session_lock_.stop();
  tray_.remove();
  if (windows_) windows_->destroy_all();
  ui_.quit(code);
}

Status WindowsShell::emit(const std::string& event, const Json& payload) {
  // Serialised here, on the caller's thread; the UI thread only hands it on.
  std::string text = json_text(payload);
  return post([this, event, text = std::move(text)] { windows_->deliver(event, text); });
}

Status WindowsShell::emit_to(const std::string& label, const std::string& event,
                             const Json& payload) {
  std::string text = json_text(payload);
  return post(
      [this, label, event, text = std::move(text)] { windows_->deliver_to(label, event, text); });
}

bool WindowsShell::full_screen_active() {
  HRESULT result = S_OK;
  const win32::NotificationState state = win32::notification_state(&result);
  // Once: where the watcher thread cannot read the state, the log shows why.
  if (!notification_logged_.exchange(true)) {
    char text[80];
    std::snprintf(text, sizeof text, "notification state 0x%08lX %d",
                  static_cast<unsigned long>(result), state ? static_cast<int>(*state) : -1);
    log_event(LogKind::start, text);
  }
  const win32::FullScreenFinding found = win32::find_full_screen(state);
  std::string culprit = found.active ? win32::executable_name(found.window) : std::string();
  std::lock_guard lock(culprit_mutex_);
  culprit_ = std::move(culprit);
  return found.active;
}

std::vector<bool> WindowsShell::covered_monitors() {
  const auto monitors = this->monitors();
  if (!monitors) return {};
  std::vector<Rect> rects;
  for (const Monitor& monitor : *monitors) rects.push_back(monitor.rect);
  return win32::covered_monitors(rects);
}

Status WindowsShell::create_tray(TraySpec tray_icon) {
  if (!on_ui_thread()) return not_on_ui_thread();
  auto on_menu = tray_icon.on_menu;
  if (extras_.on_tray_menu) {
    tray_.on_menu_shown(
        [hook = extras_.on_tray_menu](const std::vector<const TrayMenuItem*>& items) {
          std::vector<ShownMenuItem> shown;
          for (const auto* item : items)
            shown.push_back({item->id(), item->text(), item->checked()});
          hook(shown);
        });
  }
  tray_.on_refused([this](const std::string& error, std::optional<UINT> retry_ms) {
    tray_refused(error, retry_ms);
  });
  const auto image = [](UINT dpi) { return load_icon(SM_CXSMICON, SM_CYSMICON, dpi); };
  return tray_.create(std::move(tray_icon), image, [this, on_menu](const std::string& id) {
    if (on_menu) on_menu(*this, id);
  });
}

Result<bool> WindowsShell::autostart_enabled() {
  if (!autostart_) return std::unexpected(std::string("start at login has not started"));
  return win32::autostart_enabled(*autostart_);
}

Status WindowsShell::enable_autostart() {
  if (!autostart_) return std::unexpected(std::string("start at login has not started"));
  return win32::enable_autostart(*autostart_);
}

Status WindowsShell::disable_autostart() {
  if (!autostart_) return std::unexpected(std::string("start at login has not started"));
  return win32::disable_autostart(*autostart_);
}

Status WindowsShell::attach_to_desktop(NativeHandle handle, const Rect& monitor) {
  if (!on_ui_thread()) return not_on_ui_thread();
  HWND window = reinterpret_cast<HWND>(handle);
  // Only this shell's own windows are ever re-parented.
  if (!windows_->owns(window)) return std::unexpected(std::string("not a window of this program"));
  std::erase_if(spots_, [](const auto& spot) { return !IsWindow(spot.first); });
  Status attached =
      win32::attach_to_desktop(window, monitor.x, monitor.y, monitor.width, monitor.height);
  const RECT rect{monitor.x, monitor.y, static_cast<LONG>(monitor.x + std::int64_t(monitor.width)),
                  static_cast<LONG>(monitor.y + std::int64_t(monitor.height))};
  spots_[window] = spot_after_attaching(window, attached.has_value(), rect);
  return attached;
}

bool WindowsShell::wall_in_place(NativeHandle handle) {
  if (!on_ui_thread()) return true;
  const auto spot = spots_.find(reinterpret_cast<HWND>(handle));
  // Never attached (no handle at the time): nothing to compare with.
  if (spot == spots_.end()) return true;
  const auto check = check_spot(spot->first, spot->second);
  if (check == win32::SpotCheck::reordered)
    log_event(LogKind::reattach, "a wallpaper window was put back below the icons");
  return check != win32::SpotCheck::out_of_place;
}

void WindowsShell::desktop_changed(std::string_view reason) {
  if (ui_.ending()) return;
  if (extras_.on_desktop_event) extras_.on_desktop_event(std::string(reason));
  (void)post([this] {
    if (config_.on_desktop_changed) config_.on_desktop_changed(*this);
  });
}

void WindowsShell::tray_refused(const std::string& error, std::optional<UINT> retry_ms) {
  if (retry_ms) {
    log_event(LogKind::retry,
              "tray icon in " + std::to_string(*retry_ms / 1000) + " s (" + error + ")");
  } else {
    // The wallpaper goes on; the next "TaskbarCreated" tries once more.
    log_event(LogKind::error, "the notification area kept refusing the icon: " + error);
  }
}

}  // namespace

std::unique_ptr<Shell> make_windows_shell(ShellExtras extras) {
  return std::make_unique<WindowsShell>(std::move(extras));
}

}  // namespace eg
