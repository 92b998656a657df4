// The Linux shell: a single-instance GtkApplication that owns the web context,
// the windows, the tray, the command pools and the desktop layer.
#include "platform/linux/linux_shell.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <csignal>
#include <memory>
#include <optional>
#include <utility>

#include "lib/app_state.h"
#include "lib/command_runner.h"
#include "lib/language.h"
#include "lib/ready_step.h"
#include "lib/walls.h"
#include "platform/linux/animation_setting.h"
#include "platform/linux/autostart_entry.h"
#include "platform/linux/glib_error.h"
#include "platform/linux/instance_lock.h"
#include "platform/linux/monitor_list.h"
#include "platform/linux/plasma/plasma_wallpaper.h"
#include "platform/linux/power_state.h"
#include "platform/linux/session_lock.h"
#include "platform/linux/tray_indicator.h"
#include "platform/linux/ui_thread.h"
#include "platform/linux/user_locale.h"
#include "platform/linux/wayland/layer_shell_desktop.h"
#include "platform/linux/web/page_bridge.h"
#include "platform/linux/web/page_scheme.h"
#include "platform/linux/web/web_windows.h"
#include "platform/linux/x11/desktop_windows.h"
#include "platform/linux/x11/icon_desktop.h"
#include "platform/linux/x11/window_events.h"

namespace eg {
namespace {

using namespace eg::gtk;

// How long the program's last work (its posters) may hold up its end.
constexpr guint exit_work_limit_ms = 2000;

Status not_on_ui_thread() {
  return std::unexpected(std::string("window calls belong on the UI thread"));
}

void set_default_icon(std::span<const unsigned char> png) {
  if (png.empty()) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_default_icon(icon);
  }
  g_object_unref(loader);
}

class LinuxShell final : public Shell {
 public:
  LinuxShell(int argc, char** argv, PackedAssets assets, ShellExtras extras)
      : argc_(argc), argv_(argv), assets_(assets), extras_(std::move(extras)) {}

  ~LinuxShell() override {
    if (context_) g_object_unref(context_);
  }

  Result<int> run(ShellConfig config) override;
  void exit(int code) override;
  Status post(std::function<void()> task) override;

  Status create_window(const WindowOptions& options) override {
    return on_ui_thread() ? windows_.create(options) : not_on_ui_thread();
  }
  std::vector<std::string> window_labels() const override { return windows_.labels(); }
  Status destroy_window(const std::string& label) override {
    return on_ui_thread() ? windows_.destroy(label) : not_on_ui_thread();
  }
  Status show_window(const std::string& label) override {
    return on_ui_thread() ? windows_.show(label) : not_on_ui_thread();
  }
  Result<bool> is_minimized(const std::string& label) const override {
    if (!on_ui_thread()) return std::unexpected(not_on_ui_thread().error());
    return windows_.is_minimized(label);
  }
  Status restore_window(const std::string& label) override {
    return on_ui_thread() ? windows_.restore(label) : not_on_ui_thread();
  }
  Status focus_window(const std::string& label) override {
    return on_ui_thread() ? windows_.focus(label) : not_on_ui_thread();
  }
  Result<NativeHandle> native_handle(const std::string& label) const override {
    if (!on_ui_thread()) return std::unexpected(not_on_ui_thread().error());
    GtkWindow* window = windows_.find(label);
    if (!window) return std::unexpected("no window labelled `" + label + "`");
    return reinterpret_cast<NativeHandle>(window);
  }

  void remove_poster(const std::string& label) override {
    if (on_ui_thread()) windows_.remove_poster(label);
  }
  void reload_page(const std::string& label) override {
    if (on_ui_thread()) windows_.reload(label);
  }
  void capture_page(const std::string& label,
                    std::function<void(std::optional<std::string>)> done) override {
    // Where Plasma's plugin draws, our windows were never shown: no picture to keep.
    if (!on_ui_thread() || plugin_chosen_ == true) return done(std::nullopt);
    windows_.capture(label, std::move(done));
  }

  Result<std::vector<Monitor>> monitors() const override { return monitors_.get(); }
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

  Result<std::filesystem::path> config_dir() const override {
    return user_config_dir(config_.identifier);
  }
  Result<std::filesystem::path> cache_dir() const override {
    return user_cache_dir(config_.identifier);
  }
  std::optional<std::string> preferred_ui_language() const override { return preferred_language(); }

  Status attach_to_desktop(NativeHandle handle, const Rect& monitor) override;
  bool wall_in_place(NativeHandle handle) override {
    if (plugin_chosen_ && !plasma_choice_still(*plugin_chosen_)) return false;
    if (plugin_chosen_ == true) return true;
    return layer_shell_ || icon_desktop_.in_place(reinterpret_cast<GtkWindow*>(handle));
  }
  bool full_screen_active() override {
    step("full screen");
    return layer_shell_ ? toplevels_.active() : probe_.active();
  }
  bool session_locked() override {
    step("session");
    return gtk::session_locked();
  }
  std::vector<bool> covered_monitors() override;
  PowerState power_state() override {
    step("look");  // the first question of each look
    return power_.read();
  }
  bool animations_off() override { return gtk::animations_off(); }
  void log_event(LogKind kind, std::string_view text) override {
    if (log_) log_->write(kind, text);
  }

 private:
  static void on_startup(GApplication* app, gpointer self);
  static int on_command_line(GApplication* app, GApplicationCommandLine* line, gpointer self);
  void start_web_context();
  void start_sight_events();
  void run_ready();
  void last_window_closed();
  Status stand_aside_on_plasma();
  bool plasma_plugin_chosen();
  bool plasma_choice_still(bool chosen);
  Status hand_to_plasma_plugin(GtkWindow* window);
  void tell_plasma_plugin(std::optional<int> screen, const Json& keys);
  // Out of the current call: the check it starts may destroy the caller's windows.
  void desktop_changed_later() {
    (void)post([this] {
      if (config_.on_desktop_changed) config_.on_desktop_changed(*this);
    });
  }
  void step(const char* name) const {
    if (extras_.on_step) extras_.on_step(name);
  }
  void end_after_last_work(int code);
  void finish(int code);
  Result<AutostartEntry> autostart_entry() const {
    return own_autostart_entry(config_.identifier, config_.product_name, config_.autostart_args);
  }

  int argc_;
  char** argv_;
  PackedAssets assets_;
  ShellExtras extras_;
  ShellConfig config_;
  GtkApplication* app_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  // Replies go straight to the GTK loop: a command that finishes while the
  // program ends still answers its page.
  CommandRunner runner_{[](std::function<void()> task) {
    run_later(std::move(task));
    return Status{};
  }};
  Bridge bridge_{runner_};
  WebWindows windows_{bridge_};
  MonitorList monitors_;
  TrayIndicator tray_;
  FullScreenProbe probe_;
  ToplevelProbe toplevels_;
  PowerWatch power_;
  SessionLockWatch lock_watch_;
  X11WindowEvents window_events_;
  bool layer_shell_ = false;  // Wayland with layer surfaces, else X11 or XWayland
  IconDesktop icon_desktop_{*this, [this] { desktop_changed_later(); }};
  PlasmaWallpaper plasma_;
  // In a Plasma session, once asked: whether our wallpaper plugin draws (GTK thread).
  std::optional<bool> plugin_chosen_;
  gint64 plugin_asked_us_ = 0;
  bool plugin_asking_ = false;
  std::optional<bool> plugin_answer_;  // the newest answer of a look's question
  unsigned plugin_round_ = 0;          // one per making of the wallpapers: dates answers
  std::optional<bool> plugin_latest_;  // the newest answer of any question
  bool plugin_build_open_ = false;     // this build of the wallpapers has asked
  bool told_plugin_unaskable_ = false;
  bool told_plugin_draws_ = false;
  InstanceLock instance_lock_;
  bool lock_held_ = false;  // no session bus: the lock file makes this the first instance
  bool primary_ = false;    // this process is the first instance
  bool ready_queued_ = false;
  std::optional<std::string> failure_;
  int exit_code_ = 0;
  std::atomic<bool> ending_ = false;
  bool last_work_started_ = false;  // GTK thread
  std::unique_ptr<EventLog> log_;   // set once, before any other thread runs
};

Result<int> LinuxShell::run(ShellConfig config) {
  config_ = std::move(config);
  set_ui_thread();
  if (!g_application_id_is_valid(config_.identifier.c_str())) {
    return std::unexpected("bad application identifier `" + config_.identifier + "`");
  }
  g_set_prgname(config_.identifier.c_str());
  if (auto state = user_state_dir(config_.identifier))
    log_ = std::make_unique<EventLog>(*state / "emberglow.log");
  g_set_application_name(config_.product_name.c_str());
  // Both instances need the display: the first to show windows, and checking
  // here turns "cannot open display" into an error instead of an abort.
  // Wallpapers need a desktop layer: Wayland's layer surfaces where the compositor
  // offers them, else X11's desktop windows (through XWayland in a Wayland session).
  gdk_set_allowed_backends(wayland_layer_shell_offered() ? "wayland,x11" : "x11,*");
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    return std::unexpected(std::string("cannot open display: ") + (display ? display : ""));
  }
  layer_shell_ = layer_surfaces_in_use();
  runner_.set_commands(*this, config_.commands);

  // The application's bus name makes it single instance; with no session bus
  // GApplication silently runs a second copy, so a lock file stands in.
  if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    g_object_unref(bus);
  } else {
    gchar* cwd = g_get_current_dir();
    const std::string folder = cwd;
    g_free(cwd);
    const auto role = instance_lock_.acquire(config_.identifier, {argv_, argv_ + argc_}, folder);
    if (role == InstanceLock::Role::handed_over) return 0;
    if (role == InstanceLock::Role::failed) {
      return std::unexpected("single instance: " + instance_lock_.error());
    }
    lock_held_ = true;
  }

  app_ = gtk_application_new(config_.identifier.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
  g_signal_connect(app_, "startup", G_CALLBACK(on_startup), this);
  g_signal_connect(app_, "command-line", G_CALLBACK(on_command_line), this);
  // The first instance holds the bus name; a second one forwards its command line and ends.
  const int status = g_application_run(G_APPLICATION(app_), argc_, argv_);
  g_object_unref(app_);
  app_ = nullptr;
  if (failure_) return std::unexpected(*failure_);
  return primary_ ? exit_code_ : status;
}

void LinuxShell::on_startup(GApplication* app, gpointer data) {
  auto* self = static_cast<LinuxShell*>(data);
  guarded("startup", [&] {
    // Held here and not before run: holding earlier made a second launch hang.
    g_application_hold(app);
    self->primary_ = true;
    self->start_web_context();
    set_default_icon(self->assets_.icon);
    self->monitors_.start(gdk_display_get_default());
    self->windows_.on_last_closed([self] { self->last_window_closed(); });
    self->start_sight_events();
    if (self->lock_held_) {
      self->instance_lock_.listen([self](std::vector<std::string> argv, std::string cwd) {
        if (self->config_.on_second_launch) self->config_.on_second_launch(*self, argv, cwd);
      });
    }
    if (self->extras_.on_startup) self->extras_.on_startup(app, self->windows_);
    // The session's end (and a terminal's Ctrl+C) ends the program like Quit does.
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
      g_unix_signal_add(
          signal,
          +[](gpointer shell) -> gboolean {
            static_cast<LinuxShell*>(shell)->exit(0);
            return G_SOURCE_CONTINUE;
          },
          self);
    }
  });
}

// Window, power and screen-saver events wake the watcher; its cycle stays the
// fallback. The animation setting goes straight to the core: it is no question of sight.
void LinuxShell::start_sight_events() {
  const auto sight_changed = [this] {
    step("event");
    try {
      if (config_.on_sight_changed) config_.on_sight_changed(*this);
    } catch (...) {
      // A missed wake only delays the look until the next cycle.
    }
  };
  power_.start(sight_changed);
  lock_watch_.start(sight_changed);
  gtk::watch_animations([this] {
    guarded("animation setting", [this] {
      if (config_.on_motion_changed) config_.on_motion_changed(*this);
    });
  });
  if (layer_shell_) {
    (void)toplevels_.start(sight_changed);
  } else {
    (void)window_events_.start(sight_changed);
  }
}

std::vector<bool> LinuxShell::covered_monitors() {
  step("cover");
  const auto monitors = monitors_.get();
  if (!monitors) return {};
  if (layer_shell_) return toplevels_.covered(*monitors);
  std::vector<Rect> rects;
  for (const Monitor& monitor : *monitors) rects.push_back(monitor.rect);
  return probe_.covered(rects);
}

void LinuxShell::start_web_context() {
  const std::string data_dir =
      (std::filesystem::path(g_get_user_data_dir()) / config_.identifier).string();
  const auto cache = user_cache_dir(config_.identifier);
  const std::string cache_dir = cache ? (*cache / "web").string() : "";
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory",
      cache_dir.empty() ? nullptr : cache_dir.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // One local page: no need for a large memory cache.
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_page_scheme(context_, assets_.pages);
  log_event(LogKind::start, guard_web_context(context_));
  windows_.start(app_, context_,
                 {extras_.page_console_to_stdout ? PageConsole::to_stdout : PageConsole::dropped,
                  extras_.page_probe, log_.get()});
}

int LinuxShell::on_command_line(GApplication*, GApplicationCommandLine* line, gpointer data) {
  auto* self = static_cast<LinuxShell*>(data);
  guarded("command line", [&] {
    if (g_application_command_line_get_is_remote(line)) {
      std::vector<std::string> argv;
      int argc = 0;
      gchar** args = g_application_command_line_get_arguments(line, &argc);
      for (int i = 0; i < argc; ++i) argv.emplace_back(args[i]);
      g_strfreev(args);
      const gchar* cwd = g_application_command_line_get_cwd(line);
      if (self->config_.on_second_launch) {
        self->config_.on_second_launch(*self, argv, cwd ? cwd : "");
      }
      return;
    }
    if (!self->ready_queued_) {
      self->ready_queued_ = true;
      run_later([self] { self->run_ready(); });
    }
  });
  return 0;
}

void LinuxShell::run_ready() {
  if (const Status status = run_ready_step(config_, *this); !status) {
    failure_ = status.error();
    finish(1);
  }
}

void LinuxShell::exit(int code) {
  if (!on_ui_thread()) {
    run_later([this, code] { exit(code); });
    return;
  }
  if (ending_ || last_work_started_) return;
  if (config_.on_exit_requested && !config_.on_exit_requested(code)) return;
  end_after_last_work(code);
}

void LinuxShell::end_after_last_work(int code) {
  last_work_started_ = true;
  if (!config_.before_exit) return finish(code);
  auto end = std::make_shared<std::function<void()>>([this, code] {
    if (!ending_) finish(code);
  });
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, exit_work_limit_ms,
      +[](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>([end] { (*end)(); }),
      +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  guarded("before exit", [&] { config_.before_exit(*this, [end] { (*end)(); }); });
}

void LinuxShell::last_window_closed() {
  if (ending_ || last_work_started_) return;
  if (config_.on_exit_requested && !config_.on_exit_requested(std::nullopt)) return;
  end_after_last_work(0);
}

void LinuxShell::finish(int code) {
  exit_code_ = code;
  log_event(LogKind::stop, "exit code " + std::to_string(code));
  ending_ = true;
  tray_.remove();
  windows_.destroy_all();
  if (app_) g_application_quit(G_APPLICATION(app_));
}

Status LinuxShell::post(std::function<void()> task) {
  if (!task) return std::unexpected(std::string("empty task"));
  if (ending_) return std::unexpected(std::string("the program is ending"));
  run_later(std::move(task));
  return {};
}

namespace {

bool good_event_name(const std::string& event) {
  return g_utf8_validate(event.data(), static_cast<gssize>(event.size()), nullptr) &&
         event.find('\0') == std::string::npos;
}

}  // namespace

Status LinuxShell::emit(const std::string& event, const Json& payload) {
  if (!good_event_name(event)) return std::unexpected(std::string("bad event name"));
  // Serialised here, on the caller's thread; the GTK thread only hands it on.
  std::string text = json_text(payload);
  return post([this, event, text = std::move(text), payload] {
    for (WebKitWebView* view : windows_.views()) send_page_event(view, event, text);
    if (plugin_chosen_ == true) tell_plasma_plugin(std::nullopt, plasma_event_keys(event, payload));
  });
}

Status LinuxShell::emit_to(const std::string& label, const std::string& event,
                           const Json& payload) {
  if (!good_event_name(event)) return std::unexpected(std::string("bad event name"));
  std::string text = json_text(payload);
  const bool pause = event == "wall:pause";
  if (pause) step("emit");
  // A window destroyed before the task runs simply misses the event.
  return post([this, label, event, pause, text = std::move(text), payload] {
    if (WebKitWebView* view = windows_.view_of(label)) {
      if (pause) step("sent");
      send_page_event(view, event, text);
    }
    if (plugin_chosen_ == true) {
      const auto monitor = wall_index(label);
      if (monitor)
        tell_plasma_plugin(static_cast<int>(*monitor), plasma_event_keys(event, payload));
    }
  });
}

Result<std::shared_ptr<MenuItem>> LinuxShell::create_menu_item(const std::string& id,
                                                               const std::string& text) {
  if (!on_ui_thread()) return std::unexpected(not_on_ui_thread().error());
  return std::make_shared<GtkMenuEntry>(id, gtk_menu_item_new_with_label(text.c_str()));
}

Result<std::shared_ptr<MenuItem>> LinuxShell::create_check_item(const std::string& id,
                                                                const std::string& text,
                                                                bool checked) {
  if (!on_ui_thread()) return std::unexpected(not_on_ui_thread().error());
  GtkWidget* widget = gtk_check_menu_item_new_with_label(text.c_str());
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), checked);
  return std::make_shared<GtkMenuEntry>(id, widget);
}

Status LinuxShell::create_tray(TraySpec tray_icon) {
  if (!on_ui_thread()) return not_on_ui_thread();
  // The indicator's D-Bus object path is built from this id.
  const std::string indicator_id = config_.identifier + "." + tray_icon.id;
  return tray_.create(*this, std::move(tray_icon), indicator_id,
                      write_tray_icon(assets_.icon, config_.identifier));
}

Result<bool> LinuxShell::autostart_enabled() {
  auto entry = autostart_entry();
  if (!entry) return std::unexpected(entry.error());
  return gtk::autostart_enabled(*entry);
}

Status LinuxShell::enable_autostart() {
  auto entry = autostart_entry();
  if (!entry) return std::unexpected(entry.error());
  return gtk::enable_autostart(*entry);
}

Status LinuxShell::disable_autostart() {
  auto entry = autostart_entry();
  if (!entry) return std::unexpected(entry.error());
  return gtk::disable_autostart(*entry);
}

Status LinuxShell::open_url(const std::string& url) {
  GError* error = nullptr;
  // Unlike gtk_show_uri, this reports a missing or failing handler.
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    return std::unexpected(take_error(error, "cannot open " + url));
  }
  return {};
}

Status LinuxShell::attach_to_desktop(NativeHandle handle, const Rect& monitor) {
  if (!on_ui_thread()) return not_on_ui_thread();
  auto* window = reinterpret_cast<GtkWindow*>(handle);
  // Only handles of this shell's own windows are ever dereferenced.
  if (!windows_.owns(window)) return std::unexpected(std::string("not a window of this program"));
  if (plasma_session() && plasma_plugin_chosen()) return hand_to_plasma_plugin(window);
  if (layer_shell_) {
    if (plasma_session()) return stand_aside_on_plasma();
    return attach_layer_window(window, gdk_monitor_at(gdk_display_get_default(), monitor));
  }
  return icon_desktop_.attach(window, monitor);
}

// KWin stacks a background layer surface above Plasma's desktop window, which
// holds Plasma's wallpaper, icons and widgets: shown, ours would hide the
// icons. The window stays unmapped (its page does not draw) and the user
// learns once why and what works instead.
Status LinuxShell::stand_aside_on_plasma() {
  const auto state = this->state<AppState>();
  const std::string code = ui_language(*this, state ? state->settings.get() : Settings{});
  icon_desktop_.tell_user_once("plasma-wayland", plasma_notice(code));
  return {};
}

// Asked once whenever the wallpapers are made (their windows are placed in
// one go): the user may have picked or left the plugin since. The question
// goes out without waiting, so a busy or hung plasmashell never stalls the
// build; meanwhile the newest answer known stands, and an answer that differs
// has the wallpapers made again at once. A plasmashell that cannot be asked
// (gone, or its scripting locked by the administrator) counts as "not
// chosen", said once.
bool LinuxShell::plasma_plugin_chosen() {
  if (plugin_build_open_) return plugin_chosen_.value_or(false);
  plugin_build_open_ = true;
  run_later([this] { plugin_build_open_ = false; });
  plugin_chosen_ = plugin_latest_.value_or(false);
  plugin_answer_.reset();
  ++plugin_round_;
  plugin_asked_us_ = g_get_monotonic_time();
  plugin_asking_ = true;
  plasma_.ask_chosen([this, round = plugin_round_](Result<bool> now) {
    plugin_asking_ = false;
    plugin_asked_us_ = g_get_monotonic_time();
    if (!now && !plugin_latest_ && !told_plugin_unaskable_) {
      told_plugin_unaskable_ = true;
      log_event(LogKind::error,
                "cannot ask plasmashell about the wallpaper plugin: " + now.error());
    }
    if (!now) return;
    plugin_latest_ = *now;
    if (round == plugin_round_ && plugin_chosen_ != *now) {
      plugin_answer_ = *now;
      desktop_changed_later();
    }
  });
  return *plugin_chosen_;
}

// Every few seconds while the wallpapers stand: a change of the user's pick
// has them made again, the other way. The question goes out without waiting,
// so a busy or hung plasmashell never stalls this thread; the look after its
// answer sees the change.
bool LinuxShell::plasma_choice_still(bool chosen) {
  constexpr gint64 ask_every_us = 5 * G_USEC_PER_SEC;
  if (plugin_answer_ && *plugin_answer_ != chosen) {
    plugin_answer_.reset();
    return false;
  }
  if (plugin_asking_ || g_get_monotonic_time() - plugin_asked_us_ < ask_every_us) return true;
  plugin_asking_ = true;
  plasma_.ask_chosen([this, round = plugin_round_](Result<bool> now) {
    plugin_asking_ = false;
    plugin_asked_us_ = g_get_monotonic_time();
    // No answer keeps the wallpapers as they are; an answer from before the
    // wallpapers were last made tells nothing new.
    if (now) plugin_latest_ = *now;
    if (now && round == plugin_round_) plugin_answer_ = *now;
  });
  return true;
}

// The plugin draws: the window stays unmapped (its page keeps the cache
// filled, which the plugin reads) and the plugin gets the state of now.
Status LinuxShell::hand_to_plasma_plugin(GtkWindow* window) {
  std::optional<std::size_t> monitor;
  WebKitWebView* view = nullptr;
  for (const auto& label : windows_.labels()) {
    if (windows_.find(label) != window) continue;
    monitor = wall_index(label);
    view = windows_.view_of(label);
  }
  const auto state = this->state<AppState>();
  const std::string lang =
      page_language(ui_language(*this, state ? state->settings.get() : Settings{}));
  std::string data_url;
  if (const auto cache = cache_dir()) {
    gchar* uri = g_filename_to_uri((*cache / "wall").c_str(), nullptr, nullptr);
    if (uri) data_url = std::string(uri) + "/";
    g_free(uri);
  }
  const Json record = start_record_of(start_script_now(view)).value_or(Json::object());
  tell_plasma_plugin(monitor ? std::optional<int>(static_cast<int>(*monitor)) : std::nullopt,
                     plasma_start_keys(record, lang, data_url));
  if (!told_plugin_draws_) {
    told_plugin_draws_ = true;
    log_event(LogKind::reattach, "KDE Plasma's EMBERGLOW wallpaper plugin draws the wallpaper");
  }
  return {};
}

void LinuxShell::tell_plasma_plugin(std::optional<int> screen, const Json& keys) {
  if (keys.empty()) return;
  plasma_.write(screen, keys, [this](std::string error) {
    log_event(LogKind::error, "the Plasma wallpaper plugin was not told: " + error);
  });
}

}  // namespace

std::unique_ptr<Shell> make_linux_shell(int argc, char** argv, PackedAssets assets,
                                        ShellExtras extras) {
  return std::make_unique<LinuxShell>(argc, argv, assets, std::move(extras));
}

}  // namespace eg
