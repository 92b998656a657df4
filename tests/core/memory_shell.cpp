// The recording in-memory shell.
#include "memory_shell.h"

#include <cstdlib>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace eg::test {

namespace {

// A new folder of its own under the temporary folder; portable, so that the
// core's tests also run as Windows programs.
std::filesystem::path make_temp_root() {
  std::random_device random;
  // create_directory returns false without an error when the name already exists, so a collision
  // just draws another number. Real failures, such as a read-only temporary folder, also use up
  // the attempts and end in the exception.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("eg-core-" + std::to_string(random()));
    std::error_code ec;
    if (std::filesystem::create_directory(folder, ec)) return folder;
  }
  throw std::runtime_error("no temporary folder");
}

// Fails the running test and also returns an error, so that the caller can leave before it touches
// any state. Callers run this check before they take their lock or write to the journal, so a call
// from the wrong thread leaves no record.
Status ui_only(std::thread::id ui_thread, const std::string& operation) {
  if (std::this_thread::get_id() == ui_thread) return {};
  ADD_FAILURE() << operation << " ran off the UI thread";
  return std::unexpected(std::string("window calls belong on the UI thread"));
}

}  // namespace

// The shell passes in its own UI thread, so an item checks against the same thread as the shell,
// whichever thread builds it.
MemoryMenuItem::MemoryMenuItem(std::string id, std::string text, std::optional<bool> checked,
                               std::thread::id ui_thread)
    : ui_thread_(ui_thread), id_(std::move(id)), text_(std::move(text)), checked_(checked) {}

// Needs no lock because id_ is set in the constructor and no method changes it.
std::string MemoryMenuItem::id() const { return id_; }

Status MemoryMenuItem::set_text(const std::string& text) {
  if (auto ui = ui_only(ui_thread_, "set_text " + id_); !ui) return ui;
  // This mutex is not recursive, unlike the shell's: code that holds it must not call text() or
  // checked() on the same item.
  std::lock_guard lock(mutex_);
  text_ = text;
  return {};
}

Status MemoryMenuItem::set_checked(bool checked) {
  if (auto ui = ui_only(ui_thread_, "set_checked " + id_); !ui) return ui;
  std::lock_guard lock(mutex_);
  // An empty checked_ marks a plain item. It has to be refused before the assignment, which would
  // otherwise turn it into a check item.
  if (!checked_) return std::unexpected(std::string("not a check item"));
  checked_ = checked;
  return {};
}

std::string MemoryMenuItem::text() const {
  std::lock_guard lock(mutex_);
  return text_;
}

std::optional<bool> MemoryMenuItem::checked() const {
  std::lock_guard lock(mutex_);
  return checked_;
}

// The two folder paths are built from root_, so root_ must stay declared before them in the class.
// Only the root is created on disk; config and cache are bare paths until someone makes them.
MemoryShell::MemoryShell()
    : root_(make_temp_root()), config_dir_(root_ / "config"), cache_dir_(root_ / "cache") {}

MemoryShell::~MemoryShell() {
  // The overload with an error code keeps a failed clean-up from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

// Many callers already hold mutex_ when they log, which works only because it is a recursive
// mutex. It is const, with a mutable journal, so that const queries such as config_dir can record
// themselves.
void MemoryShell::log(std::string entry) const {
  std::lock_guard lock(mutex_);
  journal_.push_back(std::move(entry));
}

void MemoryShell::note(const std::string& entry) { log(entry); }

std::vector<std::string> MemoryShell::journal() const {
  std::lock_guard lock(mutex_);
  return journal_;
}

std::vector<WindowOptions> MemoryShell::created() const {
  std::lock_guard lock(mutex_);
  return created_;
}

std::vector<std::string> MemoryShell::destroyed() const {
  std::lock_guard lock(mutex_);
  return destroyed_;
}

// Returns a copy taken under the lock, so a test has to ask again to see later changes to the
// window.
std::optional<MemoryWindow> MemoryShell::window(const std::string& label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second;
}

std::vector<Emitted> MemoryShell::emitted() const {
  std::lock_guard lock(mutex_);
  return emitted_;
}

int MemoryShell::desktop_preparations() const {
  std::lock_guard lock(mutex_);
  return preparations_;
}

std::vector<Attachment> MemoryShell::attachments() const {
  std::lock_guard lock(mutex_);
  return attachments_;
}

std::vector<std::string> MemoryShell::opened_urls() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

std::optional<int> MemoryShell::exit_code() const {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

std::optional<ShellConfig> MemoryShell::config() const {
  std::lock_guard lock(mutex_);
  return config_;
}

std::optional<TraySpec> MemoryShell::tray() const {
  std::lock_guard lock(mutex_);
  return tray_;
}

// Hands out the live item, not a copy: later set_text or set_checked calls show through the same
// pointer. An unknown id gives null.
std::shared_ptr<MemoryMenuItem> MemoryShell::item(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto it = items_.find(id);
  return it == items_.end() ? nullptr : it->second;
}

std::size_t MemoryShell::pending_tasks() const {
  std::lock_guard lock(mutex_);
  return posted_.size();
}

// Runs until the queue is empty, including tasks posted meanwhile: if A posts B while it runs, the
// same call runs B too. A task that keeps posting itself would therefore keep this loop from
// ending.
void MemoryShell::run_posted() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (posted_.empty()) return;
      // The task is taken off the queue first and runs after the lock is released, so other
      // threads can use the shell while it works, and a nested run_posted cannot start it twice.
      task = std::move(posted_.front());
      posted_.pop_front();
    }
    task();
  }
}

void MemoryShell::minimize(const std::string& label) {
  std::lock_guard lock(mutex_);
  // at() throws std::out_of_range for an unknown label, so a mistyped label in a test shows up at
  // once instead of adding a window.
  windows_.at(label).minimized = true;
}

// Forgets what was recorded, not the state: windows, menu items, the tray and queued tasks remain.
// Opened addresses, log lines and the exit code are kept as well.
void MemoryShell::clear_records() {
  std::lock_guard lock(mutex_);
  journal_.clear();
  created_.clear();
  destroyed_.clear();
  emitted_.clear();
  attachments_.clear();
  preparations_ = 0;
}

Result<int> MemoryShell::run(ShellConfig config) {
  std::lock_guard lock(mutex_);
  // The configuration is stored before the injected failure is looked at, so a test can inspect it
  // in both cases. No event loop starts here; posted tasks wait for run_posted.
  config_ = std::move(config);
  if (build_error) return std::unexpected(*build_error);
  return run_exit_code;
}

void MemoryShell::exit(int code) {
  log("exit " + std::to_string(code));
  std::lock_guard lock(mutex_);
  // Only records the code. Nothing stops, and a second call replaces the first code.
  exit_code_ = code;
}

// Has no UI thread check, so worker threads may call it to hand work over. When post_error is set
// the task is dropped, not queued.
Status MemoryShell::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (post_error) return std::unexpected(*post_error);
  posted_.push_back(std::move(task));
  return {};
}

Status MemoryShell::create_window(const WindowOptions& options) {
  if (auto ui = ui_only(ui_thread_, "create_window " + options.label); !ui) return ui;
  std::lock_guard lock(mutex_);
  // Logged before the failure checks, so the journal shows attempts, while created_ holds only the
  // windows that were really made.
  log("create_window " + options.label);
  if (failing_windows.contains(options.label)) {
    return std::unexpected("cannot build " + options.label);
  }
  if (windows_.contains(options.label)) {
    return std::unexpected("a window labelled " + options.label + " exists");
  }
  created_.push_back(options);
  // Handles count up from 1 and are not reused, so the handle of a destroyed window cannot match a
  // later one with the same label. The value 0 stays free as the default of MemoryWindow.
  windows_[options.label] =
      MemoryWindow{options, next_handle_++, options.visibility == Visibility::shown, false,
                   options.focus == Focus::take};
  return {};
}

std::vector<std::string> MemoryShell::window_labels() const {
  std::lock_guard lock(mutex_);
  // The labels come out in the sorted order of the map, not in order of creation.
  std::vector<std::string> labels;
  for (const auto& [label, window] : windows_) labels.push_back(label);
  return labels;
}

Status MemoryShell::destroy_window(const std::string& label) {
  if (auto ui = ui_only(ui_thread_, "destroy_window " + label); !ui) return ui;
  std::lock_guard lock(mutex_);
  log("destroy_window " + label);
  // erase returns the number of windows removed, so 0 means the label was unknown; such a call is
  // in the journal but not in destroyed_.
  if (windows_.erase(label) == 0) return std::unexpected("no window " + label);
  destroyed_.push_back(label);
  return {};
}

Status MemoryShell::show_window(const std::string& label) {
  if (auto ui = ui_only(ui_thread_, "show_window " + label); !ui) return ui;
  std::lock_guard lock(mutex_);
  log("show_window " + label);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::unexpected("no window " + label);
  it->second.visible = true;
  return {};
}

// There is no status to return, and the label is not looked up: the journal gets an entry even
// when no such window exists.
void MemoryShell::reload_page(const std::string& label) {
  if (!ui_only(ui_thread_, "reload_page " + label)) return;
  log("reload_page " + label);
}

void MemoryShell::remove_poster(const std::string& label) {
  if (!ui_only(ui_thread_, "remove_poster " + label)) return;
  log("remove_poster " + label);
}

// The callback is answered right here, on the calling thread, unless hold_captures is set. A call
// from the wrong thread is answered at once with no picture, even while captures are held, so the
// caller is not left waiting.
void MemoryShell::capture_page(const std::string& label,
                               std::function<void(std::optional<std::string>)> done) {
  if (!ui_only(ui_thread_, "capture_page " + label)) return done(std::nullopt);
  std::optional<std::string> picture;
  {
    std::lock_guard lock(mutex_);
    log("capture_page " + label);
    const auto it = page_pictures.find(label);
    if (it != page_pictures.end()) picture = it->second;
    if (hold_captures) {
      // The picture is fixed at the time of the request: changing page_pictures before
      // answer_captures() does not alter an answer already held.
      held_captures_.push_back([done, picture] { done(picture); });
      return;
    }
  }
  // Called after the lock is released, so the callback does not keep other threads out of the
  // shell.
  done(std::move(picture));
}

void MemoryShell::answer_captures() {
  std::vector<std::function<void()>> held;
  {
    std::lock_guard lock(mutex_);
    // Swapping the list out lets callbacks ask for new captures without changing the list being
    // walked. If hold_captures is still true, those new requests wait for the next call.
    held.swap(held_captures_);
  }
  for (auto& answer : held) answer();
}

Result<bool> MemoryShell::is_minimized(const std::string& label) const {
  if (auto ui = ui_only(ui_thread_, "is_minimized " + label); !ui) {
    // Status and Result<bool> are different types, so the error has to be wrapped again instead of
    // returning ui itself.
    return std::unexpected(ui.error());
  }
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::unexpected("no window " + label);
  return it->second.minimized;
}

Status MemoryShell::restore_window(const std::string& label) {
  if (auto ui = ui_only(ui_thread_, "restore_window " + label); !ui) return ui;
  std::lock_guard lock(mutex_);
  log("restore_window " + label);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::unexpected("no window " + label);
  it->second.minimized = false;
  return {};
}

Status MemoryShell::focus_window(const std::string& label) {
  if (auto ui = ui_only(ui_thread_, "focus_window " + label); !ui) return ui;
  std::lock_guard lock(mutex_);
  log("focus_window " + label);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::unexpected("no window " + label);
  // At most one window has the focus after this call, so all are cleared first. The label was
  // checked before, so a failed call leaves the old focus in place.
  for (auto& [other, window] : windows_) window.focused = false;
  it->second.focused = true;
  return {};
}

Result<NativeHandle> MemoryShell::native_handle(const std::string& label) const {
  if (auto ui = ui_only(ui_thread_, "native_handle " + label); !ui) {
    return std::unexpected(ui.error());
  }
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  // A label in failing_handles gives the same error as a missing window, though the window itself
  // still exists and stays usable by label.
  if (it == windows_.end() || failing_handles.contains(label)) {
    return std::unexpected("no handle for " + label);
  }
  return it->second.handle;
}

Result<std::vector<Monitor>> MemoryShell::monitors() const {
  std::lock_guard lock(mutex_);
  if (monitors_error) return std::unexpected(*monitors_error);
  return monitor_list;
}

Status MemoryShell::emit(const std::string& event, const Json& payload) {
  std::lock_guard lock(mutex_);
  log("emit " + event);
  // The empty label marks an event for every page. It is recorded even when no window is open,
  // whereas emit_to needs its window to exist.
  emitted_.push_back({event, payload, ""});
  return {};
}

Status MemoryShell::emit_to(const std::string& label, const std::string& event,
                            const Json& payload) {
  std::lock_guard lock(mutex_);
  log("emit " + event + " to " + label);
  if (!windows_.contains(label)) return std::unexpected("no window " + label);
  emitted_.push_back({event, payload, label});
  return {};
}

Result<std::shared_ptr<MenuItem>> MemoryShell::add_item(const std::string& id,
                                                        const std::string& text,
                                                        std::optional<bool> checked) {
  if (auto ui = ui_only(ui_thread_, "menu item " + id); !ui) return std::unexpected(ui.error());
  std::lock_guard lock(mutex_);
  log("menu_item " + id);
  // An unset failing_menu_item compares unequal to any id, even an empty one, so no separate check
  // for a value is needed.
  if (failing_menu_item == id) return std::unexpected("cannot make item " + id);
  auto item = std::make_shared<MemoryMenuItem>(id, text, checked, ui_thread_);
  // The map and the caller share one object, which lets a test read through item() what the
  // program has set. Making an id again puts the new item in the map; holders of the old one keep
  // it.
  items_[id] = item;
  return item;
}

Result<std::shared_ptr<MenuItem>> MemoryShell::create_menu_item(const std::string& id,
                                                                const std::string& text) {
  return add_item(id, text, std::nullopt);
}

Result<std::shared_ptr<MenuItem>> MemoryShell::create_check_item(const std::string& id,
                                                                 const std::string& text,
                                                                 bool checked) {
  return add_item(id, text, checked);
}

Status MemoryShell::create_tray(TraySpec tray_icon) {
  if (auto ui = ui_only(ui_thread_, "create_tray"); !ui) return ui;
  std::lock_guard lock(mutex_);
  log("create_tray");
  if (tray_error) return std::unexpected(*tray_error);
  tray_ = std::move(tray_icon);
  return {};
}

Result<bool> MemoryShell::autostart_enabled() {
  std::lock_guard lock(mutex_);
  // Counts down one per query: with 2, the first two calls fail and the third returns
  // autostart_on. Queries are not journaled, unlike changes.
  if (autostart_query_failures > 0) {
    --autostart_query_failures;
    return std::unexpected(std::string("autostart query failed"));
  }
  return autostart_on;
}

Status MemoryShell::enable_autostart() {
  std::lock_guard lock(mutex_);
  log("enable_autostart");
  // Returning before the assignment keeps the old setting, so a query after a failed change still
  // reports what was there before.
  if (autostart_change_error) return std::unexpected(*autostart_change_error);
  autostart_on = true;
  return {};
}

Status MemoryShell::disable_autostart() {
  std::lock_guard lock(mutex_);
  log("disable_autostart");
  if (autostart_change_error) return std::unexpected(*autostart_change_error);
  autostart_on = false;
  return {};
}

Status MemoryShell::open_url(const std::string& url) {
  std::lock_guard lock(mutex_);
  log("open_url");
  if (open_error) return std::unexpected(*open_error);
  // The journal entry carries no address; tests find it here, and only for calls that succeeded.
  opened_.push_back(url);
  return {};
}

Result<std::filesystem::path> MemoryShell::config_dir() const {
  // Asking for this folder is journaled, so tests can see when it happens relative to other calls;
  // cache_dir leaves no entry.
  log("config_dir");
  return config_dir_;
}

Result<std::filesystem::path> MemoryShell::cache_dir() const {
  std::lock_guard lock(mutex_);
  if (cache_error) return std::unexpected(*cache_error);
  return cache_dir_;
}

std::optional<std::string> MemoryShell::preferred_ui_language() const {
  std::lock_guard lock(mutex_);
  return system_language;
}

// Finds the window by its handle, since that is all the caller passes. An unknown handle returns
// an error without a journal entry, while an injected attach_error is journaled first and leaves
// the window's visibility as it was.
Status MemoryShell::attach_to_desktop(NativeHandle handle, const Rect& monitor) {
  if (auto ui = ui_only(ui_thread_, "attach_to_desktop"); !ui) return ui;
  std::lock_guard lock(mutex_);
  for (auto& [label, window] : windows_) {
    if (window.handle != handle) continue;
    log("attach " + label);
    if (attach_error) return std::unexpected(*attach_error);
    attachments_.push_back({label, monitor.x, monitor.y, monitor.width, monitor.height});
    window.visible = true;
    return {};
  }
  return std::unexpected(std::string("unknown handle"));
}

void MemoryShell::prepare_desktop() {
  std::lock_guard lock(mutex_);
  ++preparations_;
}

bool MemoryShell::full_screen_active() {
  std::lock_guard lock(mutex_);
  return full_screen;
}

std::string MemoryShell::full_screen_culprit() {
  std::lock_guard lock(mutex_);
  return full_screen_app;
}

}  // namespace eg::test

namespace eg::test {

bool MemoryShell::session_locked() {
  std::lock_guard lock(mutex_);
  return locked;
}

std::vector<bool> MemoryShell::covered_monitors() {
  std::lock_guard lock(mutex_);
  return covered;
}

PowerState MemoryShell::power_state() {
  std::lock_guard lock(mutex_);
  return power;
}

bool MemoryShell::remote_session() {
  std::lock_guard lock(mutex_);
  return remote;
}

bool MemoryShell::animations_off() {
  std::lock_guard lock(mutex_);
  return animations_are_off;
}

bool MemoryShell::desktop_ready() {
  // Off the UI thread the test fails and the answer is false, whatever the desktop flag says.
  if (!ui_only(ui_thread_, "desktop_ready")) return false;
  std::lock_guard lock(mutex_);
  return desktop;
}

bool MemoryShell::wall_in_place(NativeHandle handle) {
  if (!ui_only(ui_thread_, "wall_in_place")) return false;
  std::lock_guard lock(mutex_);
  for (const auto& [label, window] : windows_) {
    // Tests name misplaced windows by label, so the handle is first traced back to its window. A
    // handle with no window, such as one from before a destroy_window call, counts as not in
    // place.
    if (window.handle == handle) return !out_of_place.contains(label);
  }
  return false;
}

void MemoryShell::log_event(LogKind kind, std::string_view text) {
  std::lock_guard lock(mutex_);
  // These lines are kept apart from the journal, so logging does not disturb tests that compare
  // the order of shell calls.
  log_lines_.push_back(std::string(log_kind_name(kind)) + " " + std::string(text));
}

std::vector<std::string> MemoryShell::log_lines() const {
  std::lock_guard lock(mutex_);
  return log_lines_;
}

}  // namespace eg::test
