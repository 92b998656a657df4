// The window shell as the application core needs it. The core talks to the
// platform only through this interface; each platform (src/platform/<os>) and
// the in-memory test shell implement it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/geometry.h"
#include "base/json.h"
#include "base/result.h"
#include "lib/event_log.h"
#include "lib/state_registry.h"

namespace eg {

// A platform window handle (HWND on Windows, the toplevel GtkWindow* on Linux).
using NativeHandle = std::uintptr_t;

// One monitor as the platform lists it: its rectangle (physical pixels,
// virtual-screen coordinates) and its scale factor.
struct Monitor {
  Rect rect;
  double scale = 1.0;
};

struct LogicalPoint {
  double x = 0;
  double y = 0;
};

struct LogicalSize {
  double width = 0;
  double height = 0;
};

enum class Decorations { framed, none };
enum class Shadow { on, off };
enum class Resizable { yes, no };
enum class Taskbar { shown, skipped };
enum class Visibility { shown, hidden };
enum class Focus { take, leave };
// `shared`: one web process serves every window built with it, so a page on a
// further monitor costs a page, not a browser engine.
enum class WebProcess { own, shared };

// The pages' own background colour: what every window shows from the moment
// it is mapped until its page has drawn, so no window ever flashes light.
struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
};
inline constexpr Rgb page_background{0x08, 0x0b, 0x10};

// A picture of a page's last look (a PNG in the cache), which its window
// shows natively until the page has drawn its first live frame. A file that
// is not a PNG of exactly this many pixels is not shown.
struct PosterFile {
  std::filesystem::path file;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// A window with one web view showing a packed page.
struct WindowOptions {
  std::string label;
  std::string page;  // packed page path without leading slash: "en/wall.html"
  std::string title;
  // The start-up script of this moment: asked for at every document load (a
  // reloaded page shows the state of now, not that of the window's birth) and
  // run in the main frame before any page script. Called on the UI thread.
  std::function<std::string()> init_script;
  LogicalSize inner_size{800, 600};
  std::optional<LogicalSize> min_inner_size;
  std::optional<LogicalPoint> position;  // absent: centred on the screen
  // The monitor (index in `monitors()`) the window is made for: its scale
  // turns the logical position and size into pixels. Absent: found from the
  // position.
  std::optional<std::size_t> monitor;
  Decorations decorations = Decorations::framed;
  Shadow shadow = Shadow::on;
  Resizable resizable = Resizable::yes;
  Taskbar taskbar = Taskbar::shown;
  Visibility visibility = Visibility::shown;
  Focus focus = Focus::take;
  WebProcess web_process = WebProcess::own;
  std::optional<PosterFile> poster;
};

// A tray menu entry the shell created; its setters must run on the UI thread.
class MenuItem {
 public:
  virtual ~MenuItem() = default;
  virtual std::string id() const = 0;
  virtual Status set_text(const std::string& text) = 0;
  virtual Status set_checked(bool checked) = 0;  // check items only
};

// `note`: a disabled line that only states something; hidden while its text is empty.
enum class MenuKind { item, check, separator, note };

struct MenuEntry {
  MenuKind kind = MenuKind::item;
  std::shared_ptr<MenuItem> item;  // empty for separators
};

class Shell;

struct TraySpec {
  std::string id;
  std::string tooltip;
  bool menu_on_left_click = true;
  std::vector<MenuEntry> menu;
  std::function<void(Shell&, const std::string& id)> on_menu;  // UI thread
};

// Where a command's work runs. `immediate` runs while the call is handled;
// `ui_queue` on the UI thread after the handler of the call has returned, for
// work that may pump messages or show something (a web runtime's event
// handler must never do that).
enum class CommandMode { immediate, ui_queue, async, blocking };

enum class ArgType { string, u8 };

struct ArgSpec {
  std::string key;
  ArgType type;
};

// A command's success value: nullopt means "no value" (the page sees undefined).
using CommandResult = Result<std::optional<Json>>;

// Which of the program's windows may call a command: the settings window
// alone, or the wallpaper windows too. A window of any other label calls none.
enum class Callers { settings_window, every_page };

struct Command {
  std::string name;
  std::vector<ArgSpec> args{};  // decoded and checked by the shell before `run`
  CommandMode mode = CommandMode::immediate;
  std::function<CommandResult(Shell&, const Json& args)> run{};
  Callers callers = Callers::settings_window;
  unsigned max_per_minute = 0;  // calls from all windows together; 0: no limit
  // Instead of `run`: a page telling the program something about its own
  // window (labelled `caller`); runs at once on the UI thread, answers no value.
  std::function<void(Shell&, const std::string& caller, const Json& args)> notice{};
};

// What the core hands the shell before it builds the application.
struct ShellConfig {
  std::string identifier;  // names the per-user folders
  std::string product_name;
  // Second launch: the first instance gets the other's command line and folder.
  std::function<void(Shell&, const std::vector<std::string>& argv, const std::string& cwd)>
      on_second_launch;
  std::vector<std::string> autostart_args;
  std::vector<Command> commands;
  // Runs once on the UI thread when the loop is ready; an error ends the program.
  std::function<Status(Shell&)> on_ready;
  // Exit requests: code absent when the last window closed. Return true to allow.
  std::function<bool(std::optional<int> code)> on_exit_requested;
  // Something may have moved or taken the wallpaper windows: the desktop's
  // windows were made anew, the displays, their scale, the desktop picture or
  // the power or session state changed, or a wallpaper window was destroyed
  // by someone else. UI thread.
  std::function<void(Shell&)> on_desktop_changed;
  // The system's animation setting (`Shell::animations_off`) changed. UI thread.
  std::function<void(Shell&)> on_motion_changed;
  // Runs once on the UI thread when the program is about to end (quit, or the
  // session ending); the shell ends once `done` was called, or after a short
  // wait. UI thread.
  std::function<void(Shell&, std::function<void()> done)> before_exit;
  // Whether the wallpaper can be seen may have changed: a window was moved,
  // stacked, minimised, shown or activated, or the power state changed. Any
  // thread; returns at once (the core only wakes its watcher).
  std::function<void(Shell&)> on_sight_changed;
};

// The power source and the system's power saver as the shell reads them.
struct PowerState {
  bool on_battery = false;
  bool saver = false;        // the system's battery, energy or power saver is on
  bool display_off = false;  // the session's display is off (not dimmed)
  bool operator==(const PowerState&) const = default;
};

// The application handle: the core reaches its shared state through the
// shell's registry (see state_registry.h).
class Shell : public StateRegistry {
 public:
  virtual ~Shell() = default;

  // Builds the application and runs the event loop; returns the exit code.
  // A build failure returns the error text.
  virtual Result<int> run(ShellConfig config) = 0;
  virtual void exit(int code) = 0;

  // Runs `task` later on the UI thread; never waits. Callable from any thread.
  virtual Status post(std::function<void()> task) = 0;

  // Windows, by label. Creation and changes on the UI thread; the label list
  // may be read from any thread.
  virtual Status create_window(const WindowOptions& options) = 0;
  virtual std::vector<std::string> window_labels() const = 0;
  virtual Status destroy_window(const std::string& label) = 0;
  virtual Status show_window(const std::string& label) = 0;
  virtual Result<bool> is_minimized(const std::string& label) const = 0;
  virtual Status restore_window(const std::string& label) = 0;
  virtual Status focus_window(const std::string& label) = 0;
  virtual Result<NativeHandle> native_handle(const std::string& label) const = 0;
  // The window's page has drawn its first live frame: its poster goes. UI thread.
  virtual void remove_poster(const std::string& /*label*/) {}
  // Loads the window's page anew with the start-up record of now, after the
  // wait the shell keeps for pages that fail again and again. UI thread.
  virtual void reload_page(const std::string& /*label*/) {}
  // A PNG of the window's page as the web engine draws it now. `done` runs
  // once, on any thread, with nothing when no picture could be had; the UI
  // thread never waits for the picture. Called on the UI thread.
  virtual void capture_page(const std::string& /*label*/,
                            std::function<void(std::optional<std::string> png)> done) {
    done(std::nullopt);
  }

  // Monitors in the system's order; callable from any thread.
  virtual Result<std::vector<Monitor>> monitors() const = 0;

  // Sends an event to every page; callable from any thread.
  virtual Status emit(const std::string& event, const Json& payload) = 0;
  // Sends an event to the page of one window; callable from any thread.
  virtual Status emit_to(const std::string& label, const std::string& event,
                         const Json& payload) = 0;

  // Tray (UI thread).
  virtual Result<std::shared_ptr<MenuItem>> create_menu_item(const std::string& id,
                                                             const std::string& text) = 0;
  virtual Result<std::shared_ptr<MenuItem>> create_check_item(const std::string& id,
                                                              const std::string& text,
                                                              bool checked) = 0;
  virtual Status create_tray(TraySpec tray_icon) = 0;

  // Start at login.
  virtual Result<bool> autostart_enabled() = 0;
  virtual Status enable_autostart() = 0;
  virtual Status disable_autostart() = 0;

  // Opens a URL in the user's default browser.
  virtual Status open_url(const std::string& url) = 0;

  // Per-user folders for the application identifier.
  virtual Result<std::filesystem::path> config_dir() const = 0;
  virtual Result<std::filesystem::path> cache_dir() const = 0;

  // The first of the user's preferred UI language names, if the system gives one.
  virtual std::optional<std::string> preferred_ui_language() const = 0;

  // The desktop: put a built, hidden window behind the desktop icons over the
  // given monitor rectangle (physical pixels), and the full-screen test.
  virtual Status attach_to_desktop(NativeHandle handle, const Rect& monitor) = 0;
  // Asks the desktop to make ready what wallpapers attach to: once before the
  // attachments of one rebuild, since each request can stall. UI thread.
  virtual void prepare_desktop() {}
  // Whether the desktop has the windows a wallpaper attaches to now; a desktop
  // that never has them (a plain X11 one) counts as ready. UI thread.
  virtual bool desktop_ready() { return true; }
  // Whether a wallpaper window is still where `attach_to_desktop` put it: in
  // the desktop window of this moment, below the icons. A window shown over
  // the desktop instead is out of place once a desktop to attach to appeared.
  // UI thread.
  virtual bool wall_in_place(NativeHandle) { return true; }
  virtual bool full_screen_active() = 0;
  // The executable's file name of the application that the last true answer
  // of `full_screen_active` found ("game.exe"), so that the log can name it;
  // empty when the shell cannot tell. Called right after that answer.
  virtual std::string full_screen_culprit() { return {}; }
  // The other times nobody can see the wallpaper: the session is locked (or
  // its screen saver runs), or a monitor is covered by other programs'
  // windows. Callable from any thread; a failure answers false.
  virtual bool session_locked() = 0;
  // One entry per monitor of `monitors()`: true when less than 2 % of it
  // still shows the desktop. Empty when the shell cannot tell.
  virtual std::vector<bool> covered_monitors() = 0;
  // Callable from any thread; a failure answers mains power, no saver.
  virtual PowerState power_state() { return {}; }
  // True while the session is shown on a remote desktop. Any thread.
  virtual bool remote_session() { return false; }
  // True when the user switched the desktop's animations off (less motion
  // asked for); a shell that cannot tell answers false. UI thread.
  virtual bool animations_off() { return false; }

  // One line in the program's log (see event_log.h). Any thread; never fails.
  virtual void log_event(LogKind, std::string_view) {}
};

}  // namespace eg
