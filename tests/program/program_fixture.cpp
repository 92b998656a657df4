// Helpers that start the real program and look at it from outside.
#include "program_fixture.h"

#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>

namespace eg::test {
namespace fs = std::filesystem;

namespace {

constexpr const char* app_name = "app.emberglow.desktop";
constexpr const char* hooks_path = "/app/emberglow/desktop/TestHooks";
constexpr const char* hooks_interface = "app.emberglow.TestHooks";
constexpr const char* menu_path = "/org/ayatana/NotificationItem/app_emberglow_desktop_main/Menu";
constexpr const char* menu_interface = "com.canonical.dbusmenu";

// Builds a launcher on a copy of this process's environment with env laid over it. An empty value
// removes the variable from the child instead of setting it to nothing. The caller owns the
// launcher and unrefs it.
GSubprocessLauncher* launcher_with(const std::map<std::string, std::string>& env) {
  auto* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE);
  for (const auto& [key, value] : env) {
    if (value.empty()) {
      g_subprocess_launcher_unsetenv(launcher, key.c_str());
    } else {
      g_subprocess_launcher_setenv(launcher, key.c_str(), value.c_str(), TRUE);
    }
  }
  return launcher;
}

// The pointers borrow from argv's strings, so argv must outlive the result and stay unchanged
// meanwhile. The closing null is the end mark that GLib's spawn calls look for.
std::vector<const char*> c_args(const std::vector<std::string>& argv) {
  std::vector<const char*> out;
  for (const auto& a : argv) out.push_back(a.c_str());
  out.push_back(nullptr);
  return out;
}

// Walks one dbusmenu node, (id, properties, children), depth first and appends its entries to out
// as one flat list, so submenu items follow their parent and nesting is lost.
void walk_menu(GVariant* node, Json& out) {
  gint32 id = 0;
  GVariant* props = nullptr;
  GVariant* children = nullptr;
  g_variant_get(node, "(i@a{sv}@av)", &id, &props, &children);
  const gchar* label = nullptr;
  const gchar* type = nullptr;
  // g_variant_lookup leaves its target untouched when the key is absent, so these starting values
  // are the defaults: visible, enabled, and -1 for an item with no toggle state.
  gint32 toggle = -1;
  gboolean visible = TRUE, enabled = TRUE;
  g_variant_lookup(props, "label", "&s", &label);
  g_variant_lookup(props, "type", "&s", &type);
  g_variant_lookup(props, "toggle-state", "i", &toggle);
  g_variant_lookup(props, "visible", "b", &visible);
  g_variant_lookup(props, "enabled", "b", &enabled);
  // The menu as the user sees it: hidden items are left out.
  if (label && visible && !(type && g_str_equal(type, "separator"))) {
    // label points into props, so it has to be copied into the Json before props is released
    // below.
    Json item{{"id", id}, {"label", label}};
    // A toggle state of 1 gives checked true and 0 gives checked false; at -1 the key is left out,
    // so a plain item can be told from an unchecked one.
    if (toggle >= 0) item["checked"] = toggle == 1;
    if (!enabled) item["enabled"] = false;
    out.push_back(item);
  }
  GVariantIter iter;
  g_variant_iter_init(&iter, children);
  GVariant* child = nullptr;
  // Each child comes wrapped in a variant; "v" unwraps it and hands over a reference, which the
  // loop must drop.
  while (g_variant_iter_next(&iter, "v", &child)) {
    walk_menu(child, out);
    g_variant_unref(child);
  }
  g_variant_unref(props);
  g_variant_unref(children);
}

}  // namespace

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Polls ready about every 100 ms. The condition is tested before the clock, so it runs at least
// once even with a zero limit, and once more after the last sleep. A slow condition can overrun
// the limit, since a running call is not interrupted.
bool eventually(std::chrono::milliseconds limit, const std::function<bool()>& ready) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    if (ready()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(100ms);
  }
}

// Runs argv directly, without a shell, and blocks until it ends. The command's stderr is not
// captured. If it cannot be started, the result keeps its default values.
CommandOutput run_command(const std::vector<std::string>& argv) {
  gchar* out = nullptr;
  gint status = 0;
  auto args = c_args(argv);
  CommandOutput result;
  if (!g_spawn_sync(nullptr, const_cast<gchar**>(args.data()), nullptr, G_SPAWN_SEARCH_PATH,
                    nullptr, nullptr, &out, nullptr, &status, nullptr)) {
    return result;
  }
  // A command killed by a signal has no exit code and is reported as -1, so a test against 0
  // counts it as failed.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = out ? out : "";
  g_free(out);
  return result;
}

UserFolders::UserFolders() {
  gchar* dir = g_dir_make_tmp("emberglow-user-XXXXXX", nullptr);
  root_ = dir;
  g_free(dir);
  for (const char* sub : {"config", "cache", "data", "state", "runtime", "apps"}) {
    fs::create_directories(root_ / sub);
  }
  // The XDG rules want the runtime folder open to its owner alone (mode 0700); replace drops
  // whatever group and other bits the umask left.
  fs::permissions(root_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
}

UserFolders::~UserFolders() {
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

std::string UserFolders::log_text() const {
  std::ifstream in(log_file());
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Only overrides: launcher_with starts from the test's own environment, so variables not named
// here, such as DISPLAY, reach the program unchanged. HOME and the XDG folders all point below
// root_, which keeps the user's real settings out of the run.
std::map<std::string, std::string> UserFolders::environment() const {
  return {{"XDG_CONFIG_HOME", config().string()},
          {"XDG_CACHE_HOME", cache().string()},
          {"XDG_STATE_HOME", (root_ / "state").string()},
          {"XDG_DATA_HOME", (root_ / "data").string()},
          {"XDG_RUNTIME_DIR", (root_ / "runtime").string()},
          {"HOME", root_.string()},
          {"LANGUAGE", ""},
          {"LC_ALL", ""},
          {"LC_MESSAGES", ""},
          {"LANG", "C.UTF-8"},
          {"NO_AT_BRIDGE", "1"},
          {"GDK_BACKEND", "x11"}};
}

fs::path program_path() { return EG_PROGRAM; }

// Starts the program with its output in a file below the folders' root, so log() works only while
// that UserFolders exists. A failed start leaves process_ null, which running() and wait_exit()
// check for.
Program::Program(const UserFolders& folders, std::map<std::string, std::string> extra_env,
                 std::vector<std::string> args) {
  auto env = folders.environment();
  // Applied after the folders' values, so a test can replace any of them, or remove one by passing
  // an empty value.
  for (auto& [k, v] : extra_env) env[k] = v;
  GSubprocessLauncher* launcher = launcher_with(env);
  // Counted across all Program objects in this test process, so a second start in the same folders
  // writes program-2.log and leaves the first log readable.
  static int runs = 0;
  log_file_ = folders.root() / ("program-" + std::to_string(++runs) + ".log");
  g_subprocess_launcher_set_stdout_file_path(launcher, log_file_.c_str());
  // Sends stderr to the same file as stdout, so log() shows both in one text.
  g_subprocess_launcher_set_flags(launcher, G_SUBPROCESS_FLAGS_STDERR_MERGE);
  std::vector<std::string> argv{program_path().string()};
  argv.insert(argv.end(), args.begin(), args.end());
  auto cargs = c_args(argv);
  GError* error = nullptr;
  process_ = g_subprocess_launcher_spawnv(launcher, cargs.data(), &error);
  g_object_unref(launcher);
  if (!process_) {
    g_clear_error(&error);
    return;
  }
  // Kept as a number because GLib drops the identifier once the child has ended; pid_ itself is
  // not cleared then.
  pid_ = std::stoi(g_subprocess_get_identifier(process_));
}

// Asks politely first, so the program can do its shutdown work, and kills it after 5 seconds. The
// test is on the optional, not the code in it: an exit status of 0 still counts as ended.
Program::~Program() {
  if (!process_) return;
  if (running()) {
    g_subprocess_send_signal(process_, SIGTERM);
    if (!wait_exit(5s)) g_subprocess_force_exit(process_);
  }
  // Returns once the child has been reaped, so the process is gone before the test goes on to
  // remove its folders.
  g_subprocess_wait(process_, nullptr, nullptr);
  g_object_unref(process_);
}

bool Program::running() {
  // GLib reaps the child on its worker thread; the identifier goes once it has.
  return process_ && g_subprocess_get_identifier(process_) != nullptr;
}

// Gives the exit status, 128 plus the signal number if a signal ended the program (SIGTERM, 15,
// gives 143), or nullopt if it still runs at the limit or was never started.
std::optional<int> Program::wait_exit(std::chrono::milliseconds limit) {
  if (!process_) return std::nullopt;
  GCancellable* cancel = g_cancellable_new();
  // g_subprocess_wait has no time limit of its own, so this thread cancels it when the limit
  // passes.
  std::thread timer([&] {
    if (!eventually(limit, [&] { return g_cancellable_is_cancelled(cancel); })) {
      g_cancellable_cancel(cancel);
    }
  });
  const bool ended = g_subprocess_wait(process_, cancel, nullptr);
  // When the program ends early, this cancel is what lets the timer's poll stop, within about 100
  // ms instead of the whole limit. The join must come before the unref, as the thread still uses
  // cancel.
  g_cancellable_cancel(cancel);
  timer.join();
  g_object_unref(cancel);
  if (!ended) return std::nullopt;
  if (g_subprocess_get_if_exited(process_)) return g_subprocess_get_exit_status(process_);
  return 128 + g_subprocess_get_term_sig(process_);
}

std::string Program::log() const { return read_text(log_file_); }

ProgramBus::ProgramBus() { bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr); }

ProgramBus::~ProgramBus() {
  if (bus_) g_object_unref(bus_);
}

// Returns nullopt on success and the error text on failure, which is why callers negate it. On
// success a caller that passes reply owns the variant; on failure reply is left as it was. Waits
// at most 10 seconds for an answer.
std::optional<std::string> ProgramBus::call(const char* path, const char* interface,
                                            const char* method, GVariant* parameters,
                                            GVariant** reply) {
  if (!bus_) return "no session bus";
  GError* error = nullptr;
  GVariant* result =
      g_dbus_connection_call_sync(bus_, app_name, path, interface, method, parameters, nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
  if (!result) {
    std::string text = error ? error->message : "call failed";
    g_clear_error(&error);
    return text;
  }
  if (reply) {
    *reply = result;
  } else {
    g_variant_unref(result);
  }
  return std::nullopt;
}

// True once the program answers on its test hooks object, which is later than the process merely
// running.
bool ProgramBus::ready() { return !call(hooks_path, hooks_interface, "Windows", nullptr); }

Json ProgramBus::windows() { return hooks_list("Windows"); }

Json ProgramBus::take_steps() { return hooks_list("Steps"); }

// A failed call, a reply that is not JSON and one that is not an array all give an empty array, so
// callers cannot tell these from a list with nothing in it.
Json ProgramBus::hooks_list(const char* method) {
  GVariant* reply = nullptr;
  if (call(hooks_path, hooks_interface, method, nullptr, &reply)) return Json::array();
  const gchar* text = nullptr;
  g_variant_get(reply, "(&s)", &text);
  // Parsing with exceptions off yields a discarded value for bad text. text points into reply, so
  // the unref has to wait until after this.
  Json list = Json::parse(text, nullptr, false);
  g_variant_unref(reply);
  return list.is_array() ? list : Json::array();
}

std::optional<Json> ProgramBus::window(const std::string& label) {
  for (const auto& w : windows()) {
    if (w["label"] == label) return w;
  }
  return std::nullopt;
}

// Runs script in the labelled window and parses the reply as JSON. A script result of null is a
// value, distinct from nullopt. last_error_ is set only when the bus call fails; a reply that does
// not parse leaves it alone.
std::optional<Json> ProgramBus::eval(const std::string& label, const std::string& script) {
  GVariant* reply = nullptr;
  if (auto failed = call(hooks_path, hooks_interface, "Eval",
                         g_variant_new("(ss)", label.c_str(), script.c_str()), &reply)) {
    last_error_ = *failed;
    return std::nullopt;
  }
  const gchar* text = nullptr;
  g_variant_get(reply, "(&s)", &text);
  Json value = Json::parse(text, nullptr, false);
  g_variant_unref(reply);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

Json ProgramBus::tray_menu() {
  GVariant* reply = nullptr;
  Json items = Json::array();
  // In dbusmenu's GetLayout, parent 0 is the root, depth -1 asks for the whole tree, and an empty
  // name list asks for all properties.
  if (call(menu_path, menu_interface, "GetLayout",
           g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), &reply)) {
    return items;
  }
  guint32 revision = 0;
  GVariant* layout = nullptr;
  g_variant_get(reply, "(u@(ia{sv}av))", &revision, &layout);
  walk_menu(layout, items);
  g_variant_unref(layout);
  g_variant_unref(reply);
  return items;
}

// Reads the menu afresh for the item's current id, then sends the click to the first item whose
// label matches exactly. True means the program took the event, not that its action has finished,
// so tests poll for the effect.
bool ProgramBus::click_tray(const std::string& label) {
  for (const auto& item : tray_menu()) {
    if (item["label"] != label) continue;
    return !call(
        menu_path, menu_interface, "Event",
        g_variant_new("(isvu)", item["id"].get<int>(), "clicked", g_variant_new_int32(0), 0u));
  }
  return false;
}

// A script for eval: the scheme check keeps a blank or foreign page that has finished loading from
// counting as ready.
const char* const page_probe_ready =
    "location.protocol === 'emberglow:' && document.readyState === 'complete' && "
    "typeof window.egProbe === 'object'";

std::vector<std::string> wall_labels_of(ProgramBus& bus) {
  std::vector<std::string> labels;
  for (const auto& w : bus.windows()) {
    const std::string label = w.value("label", "");
    if (label.starts_with("wall-")) labels.push_back(label);
  }
  return labels;
}

// A missing probe, a missing window and a failed call all come back as JSON null; callers check
// is_object() before reading fields.
Json page_probe(ProgramBus& bus, const std::string& label) {
  return bus.eval(label, "window.egProbe || null").value_or(Json());
}

// Compares the probe's frame count over two seconds: from 10, a count of 12 is not drawing and 13
// is. Without a probe the count is -1 and the result false. Each call blocks for those two
// seconds, which slows any poll built on it.
bool page_drawing(ProgramBus& bus, const std::string& label) {
  auto frames = [&] {
    const auto p = page_probe(bus, label);
    return p.is_object() ? p["frames"].get<int>() : -1;
  };
  const int before = frames();
  // Many frame intervals, so a page that draws at all shows it; a frame or two
  // already requested when a pause arrived still runs and does not count.
  std::this_thread::sleep_for(2s);
  return before >= 0 && frames() > before + 2;
}

bool ProgramBus::load_blank(const std::string& label) {
  return !call(hooks_path, hooks_interface, "LoadBlank", g_variant_new("(s)", label.c_str()));
}

// Generates the sample data, then serves it over HTTPS from a child process. serving_ turns true
// only at the very end, so after any early return index() gives a null Json.
SampleSite::SampleSite() {
  gchar* dir = g_dir_make_tmp("emberglow-sample-XXXXXX", nullptr);
  data_ = dir;
  g_free(dir);
  const auto made =
      run_command({EG_NODE, std::string(EG_SOURCE_DIR) + "/tools/sample-data.js", data_.string()});
  if (made.status != 0) return;
  const std::string ca = EG_CA_DIR;
  GError* error = nullptr;
  server_ =
      g_subprocess_new(G_SUBPROCESS_FLAGS_STDOUT_SILENCE, &error, EG_PYTHON3,
                       (std::string(EG_SOURCE_DIR) + "/tools/https-site/https_site.py").c_str(),
                       "--root", data_.c_str(), "--cert", (ca + "/server.pem").c_str(), "--key",
                       (ca + "/server.key").c_str(), "--port", EG_SITE_PORT, nullptr);
  g_clear_error(&error);
  // Ready once it accepts connections.
  const bool up = eventually(10s, [this] {
    // Stops the poll early when the server has died; the check after the loop then tells this case
    // from a real success.
    if (server_ && !g_subprocess_get_identifier(server_)) return true;  // ended at once
    GSocketClient* client = g_socket_client_new();
    GSocketConnection* c =
        g_socket_client_connect_to_host(client, "127.0.0.1:" EG_SITE_PORT, 0, nullptr, nullptr);
    const bool listening = c != nullptr;
    if (c) g_object_unref(c);
    g_object_unref(client);
    return listening;
  });
  if (!up || !server_ || !g_subprocess_get_identifier(server_)) {
    // The port is compiled into the test build: another process holding it is fatal here.
    std::cerr << "the sample site could not serve on port " EG_SITE_PORT
                 " (in use by another process?)\n";
    return;
  }
  serving_ = true;
}

SampleSite::~SampleSite() {
  if (server_) {
    // The server is killed and reaped before its data folder is removed from under it.
    g_subprocess_force_exit(server_);
    g_subprocess_wait(server_, nullptr, nullptr);
    g_object_unref(server_);
  }
  std::error_code ignored;
  fs::remove_all(data_, ignored);
}

Json SampleSite::index() const {
  if (!serving_) return Json();
  return Json::parse(read_text(data_ / "index.json"), nullptr, false);
}

// Starts a private bus, then a power service that takes that bus for the system bus. The order
// matters: the bus prints its address, the state file is written, and only then does the service
// start with both.
StandInPower::StandInPower(const fs::path& state_file) : state_(state_file) {
  daemon_ = g_subprocess_new(
      GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE), nullptr,
      "dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr);
  if (!daemon_) return;
  GDataInputStream* out = g_data_input_stream_new(g_subprocess_get_stdout_pipe(daemon_));
  // Blocks until the daemon prints its address, which also shows that the bus is up.
  gchar* line = g_data_input_stream_read_line(out, nullptr, nullptr, nullptr);
  g_object_unref(out);
  if (!line) return;
  address_ = line;
  g_free(line);
  set(false, "balanced");
  GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE);
  g_subprocess_launcher_setenv(launcher, "DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), TRUE);
  power_ = g_subprocess_launcher_spawn(launcher, nullptr, EG_FAKE_POWER, state_.c_str(), nullptr);
  g_object_unref(launcher);
  // The services own their names before anyone asks.
  const std::string ask = "gdbus call --address '" + address_ +
                          "' -d org.freedesktop.DBus -o /org/freedesktop/DBus -m "
                          "org.freedesktop.DBus.NameHasOwner net.hadess.PowerProfiles";
  if (power_)
    eventually(5s, [&] {
      // gdbus prints (true,) once the name has an owner. The outcome of the wait is not kept, so a
      // service that never appears shows up later, in the test itself.
      return run_command({"sh", "-c", ask}).out.find("true") != std::string::npos;
    });
}

StandInPower::~StandInPower() {
  // The service goes before the bus it is connected to.
  for (GSubprocess* p : {power_, daemon_}) {
    if (!p) continue;
    g_subprocess_force_exit(p);
    g_subprocess_wait(p, nullptr, nullptr);
    g_object_unref(p);
  }
}

// Replaces the whole file with one line such as "1 power-saver" or "0 balanced". The temporary
// stream closes at the end of the statement, so the text is in the file when set returns.
void StandInPower::set(bool on_battery, const std::string& profile) {
  std::ofstream(state_) << (on_battery ? "1 " : "0 ") << profile;
}

// Writes the settings the program reads at start, choosing the first entry of pros and its first
// map. The index must hold both, so check that the sample site is serving before calling; a null
// Json has nothing to index.
void save_choice(const UserFolders& folders, const Json& index, bool paused) {
  const auto& pro = index["pros"][0];
  const std::string map = pro["maps"].begin().key();
  fs::create_directories(folders.settings_file().parent_path());
  std::ofstream(folders.settings_file()) << Json{
      {"sid", pro["sid"]},
      {"map", map},
      {"speed", 2},
      {"lang", nullptr},
      {"paused", paused}}.dump(2);
}

std::string x_property(unsigned long xid, const std::string& name) {
  return run_command({"xprop", "-id", std::to_string(xid), name}).out;
}

// Reads the numbers out of xwininfo's text. If one of the four fields is absent, as when the
// window no longer exists, the result is nullopt.
std::optional<XGeometry> x_geometry(unsigned long xid) {
  const auto out = run_command({"xwininfo", "-id", std::to_string(xid)}).out;
  XGeometry g;
  auto field = [&](const std::string& key, int& value) {
    const auto at = out.find(key);
    if (at == std::string::npos) return false;
    // stoi skips the blanks after the key and stops at the line's end, so "Width: 1280" followed
    // by more lines gives 1280.
    value = std::stoi(out.substr(at + key.size()));
    return true;
  };
  if (!field("Absolute upper-left X:", g.x) || !field("Absolute upper-left Y:", g.y) ||
      !field("Width:", g.width) || !field("Height:", g.height)) {
    return std::nullopt;
  }
  return g;
}

// The web processes the program started (direct children named WebKitWebProcess).
namespace {

struct ProcessEntry {
  std::string name;
  int parent = 0;
};

// A snapshot of /proc by process id. A process that ends during the walk leaves an empty line
// without brackets and is skipped.
std::map<int, ProcessEntry> process_table() {
  std::map<int, ProcessEntry> table;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const auto open = line.find('(');
    // The name may itself hold brackets or spaces, so it runs from the first "(" to the last ")":
    // "42 (a) b) S 7" gives the name "a) b", and the parent 7 is read from what follows.
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    ProcessEntry process;
    process.name = line.substr(open + 1, close - open - 1);
    char state = 0;
    std::sscanf(line.c_str() + close + 1, " %c %d", &state, &process.parent);
    table[std::stoi(name)] = process;
  }
  return table;
}

}  // namespace

std::vector<int> web_processes_of(int pid) {
  // Started by the program itself, or inside its sandbox (bubblewrap between).
  const auto table = process_table();
  std::vector<int> found;
  for (const auto& [id, process] : table) {
    // The kernel cuts process names to 15 characters, so the last "s" of WebKitWebProcess is
    // missing here on purpose.
    if (process.name.find("WebKitWebProces") == std::string::npos) continue;
    // Climbs the parents until it meets pid. It gives up at process 1, or at 0 when a parent is
    // not in the snapshot.
    for (int up = process.parent; up > 1;) {
      if (up == pid) {
        found.push_back(id);
        break;
      }
      const auto it = table.find(up);
      up = it == table.end() ? 0 : it->second.parent;
    }
  }
  return found;
}

// Looks at the direct parent only, and is false as well when the process has already ended.
bool sandboxed(int web_process) {
  const auto table = process_table();
  const auto it = table.find(web_process);
  if (it == table.end()) return false;
  const auto parent = table.find(it->second.parent);
  return parent != table.end() && parent->second.name == "bwrap";
}

std::vector<XGeometry> x_monitors() {
  // Lines like " 0: +*DUMMY0 1280/339x800/212+0+0  DUMMY0"
  std::vector<XGeometry> out;
  std::istringstream lines(run_command({"xrandr", "--listmonitors"}).out);
  std::string line;
  while (std::getline(lines, line)) {
    XGeometry g;
    int mw = 0, mh = 0;
    // Starting two past the colon steps over the blank after it, so the space found is the one
    // behind the monitor's name. The heading "Monitors: 1" has no further space and is skipped.
    const auto space = line.find(' ', line.find(':') + 2);
    if (space == std::string::npos) continue;
    // The example line gives width 1280, height 800 and position 0,0; the sizes in millimetres,
    // 339 and 212, are read only to get past them.
    if (std::sscanf(line.c_str() + space, " %d/%dx%d/%d+%d+%d", &g.width, &mw, &g.height, &mh, &g.x,
                    &g.y) == 6) {
      out.push_back(g);
    }
  }
  return out;
}

// xprop prints the id as "window id # 0x1e00003", read here as hexadecimal. Without the property
// there is no "# " and the result is 0, which is no window's id.
unsigned long x_active_window() {
  const auto out = run_command({"xprop", "-root", "_NET_ACTIVE_WINDOW"}).out;
  const auto hash = out.find("# ");
  if (hash == std::string::npos) return 0;
  return std::stoul(out.substr(hash + 2), nullptr, 16);
}

fs::path artifact_dir() {
  fs::path dir = EG_ARTIFACTS;
  fs::create_directories(dir);
  return dir;
}

bool save_screenshot(const fs::path& file) {
  // A Wayland session's picture comes from its compositor, not from an X server.
  const char* by = std::getenv("EG_SCREENSHOT_BY");
  if (by && std::string(by) == "gnome-shell") {
    std::error_code ignored;
    fs::remove(file, ignored);  // the shell writes a new file only
    // A zero status from gdbus only says that the shell answered. As the old file was removed
    // above, the file's presence shows that a new picture was written.
    return run_command({"gdbus", "call", "--session", "-d", "org.gnome.Shell", "-o",
                        "/org/gnome/Shell/Screenshot", "-m",
                        "org.gnome.Shell.Screenshot.Screenshot", "false", "false", file.string()})
                   .status == 0 &&
           fs::exists(file);
  }
  if (by && std::string(by) == "kwin") {
    return run_command({EG_SCREENSHOT, "--kwin", file.string()}).status == 0;
  }
  return run_command({EG_SCREENSHOT, file.string()}).status == 0;
}

namespace {

// Gives, in the order of tests, the share of sampled pixels that pass each one. Every fourth pixel
// both ways is enough: 1280x800 takes 64000 samples. A pixel may pass several tests, so the shares
// need not add up to 1.
std::vector<double> shares_of(GdkPixbuf* image, const std::vector<PixelTest>& tests) {
  const int width = gdk_pixbuf_get_width(image), height = gdk_pixbuf_get_height(image);
  const int channels = gdk_pixbuf_get_n_channels(image), stride = gdk_pixbuf_get_rowstride(image);
  const guchar* data = gdk_pixbuf_read_pixels(image);
  std::vector<long> passed(tests.size());
  long seen = 0;
  for (int y = 0; y < height; y += 4) {
    for (int x = 0; x < width; x += 4, ++seen) {
      // Rows can be padded, so the row offset uses the stride and not width times channels. Only
      // the first three bytes are read, which leaves an alpha channel out of the tests.
      const guchar* p = data + std::size_t(y) * stride + std::size_t(x) * channels;
      for (std::size_t t = 0; t < tests.size(); ++t) passed[t] += tests[t](p[0], p[1], p[2]);
    }
  }
  std::vector<double> shares;
  for (const long n : passed) shares.push_back(seen ? double(n) / seen : 0.0);
  return shares;
}

}  // namespace

std::optional<std::vector<double>> screen_shares(const std::vector<PixelTest>& tests) {
  // GTK is initialised on the first call and the answer kept, so without a display then, later
  // calls return nullopt too.
  static const bool display = gtk_init_check(nullptr, nullptr);
  if (!display) return std::nullopt;
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root),
                                               gdk_window_get_height(root));
  if (!shot) return std::nullopt;
  auto shares = shares_of(shot, tests);
  g_object_unref(shot);
  return shares;
}

// nullopt stands for a file that is missing or does not load as a picture, so a test waiting for a
// file still being written can simply ask again.
std::optional<std::vector<double>> file_shares(const fs::path& file,
                                               const std::vector<PixelTest>& tests) {
  GdkPixbuf* image = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
  if (!image) return std::nullopt;
  auto shares = shares_of(image, tests);
  g_object_unref(image);
  return shares;
}

}  // namespace eg::test
