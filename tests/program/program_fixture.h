// Running the real program in tests: throw-away user folders, the process,
// its D-Bus test hooks and tray menu, X queries, and the local sample site.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace eg::test {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// Polls `ready` every 100 ms until it holds or `limit` has passed.
bool eventually(std::chrono::milliseconds limit, const std::function<bool()>& ready);

// A whole file's bytes; empty when it cannot be read.
std::string read_text(const std::filesystem::path& file);

struct CommandOutput {
  int status = -1;
  std::string out;
};
// Runs a command line (no shell) and collects its standard output.
CommandOutput run_command(const std::vector<std::string>& argv);

// Fresh XDG folders for one program run; removed afterwards.
class UserFolders {
 public:
  UserFolders();
  ~UserFolders();
  UserFolders(const UserFolders&) = delete;
  UserFolders& operator=(const UserFolders&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path config() const { return root_ / "config"; }
  std::filesystem::path cache() const { return root_ / "cache"; }
  // The program's log: one line per start, stop, recovery and error.
  std::filesystem::path log_file() const {
    return root_ / "state" / "app.emberglow.desktop" / "emberglow.log";
  }
  std::string log_text() const;
  std::filesystem::path settings_file() const {
    return config() / "app.emberglow.desktop" / "config.json";
  }
  std::filesystem::path data_cache() const { return cache() / "app.emberglow.desktop" / "wall"; }
  std::map<std::string, std::string> environment() const;

 private:
  std::filesystem::path root_;
};

// One run of the program.
class Program {
 public:
  // `extra_env` adds or replaces variables; an empty value removes one.
  Program(const UserFolders& folders, std::map<std::string, std::string> extra_env = {},
          std::vector<std::string> args = {});
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  int pid() const { return pid_; }
  // The exit status once the process has ended within `limit`.
  std::optional<int> wait_exit(std::chrono::milliseconds limit);
  bool running();
  std::string log() const;

 private:
  GSubprocess* process_ = nullptr;
  int pid_ = 0;
  std::filesystem::path log_file_;
};

std::filesystem::path program_path();

// The program's D-Bus side: test hooks and the tray's exported menu.
class ProgramBus {
 public:
  ProgramBus();
  ~ProgramBus();
  ProgramBus(const ProgramBus&) = delete;
  ProgramBus& operator=(const ProgramBus&) = delete;

  // True once the program owns its bus name and answers the hooks.
  bool ready();
  // [{label, title, uri, visible, xid}], empty when the program does not answer.
  Json windows();
  // [[step, epoch ms]] noted since the last call: "event", "look",
  // "session", "full screen", "cover", "emit", "sent".
  Json take_steps();
  std::optional<Json> window(const std::string& label);
  // The script's value as JSON; nullopt when it fails or the window is missing.
  std::optional<Json> eval(const std::string& label, const std::string& script);
  bool load_blank(const std::string& label);
  // Why the last call failed, for test messages.
  const std::string& last_error() const { return last_error_; }
  // The tray menu as [{id, label, checked?}] in order; separators are skipped.
  Json tray_menu();
  bool click_tray(const std::string& label);

 private:
  std::optional<std::string> call(const char* path, const char* interface, const char* method,
                                  GVariant* parameters, GVariant** reply = nullptr);
  Json hooks_list(const char* method);  // a hook method that answers a JSON array
  GDBusConnection* bus_ = nullptr;
  std::string last_error_;
};

// The test build puts window.egProbe {frames, drawn, firstFrame, firstDraw,
// pauses, sets, rounds, buffers} and egHurry(rate) into every page before
// its scripts; true once a page of the program has loaded with it.
extern const char* const page_probe_ready;
// The labels of the program's wallpaper windows, in its order.
std::vector<std::string> wall_labels_of(ProgramBus& bus);
Json page_probe(ProgramBus& bus, const std::string& label);
// True while the page requests frames, false once it has stopped.
bool page_drawing(ProgramBus& bus, const std::string& label);

// The local HTTPS sample site the test build fetches its data from.
class SampleSite {
 public:
  SampleSite();
  ~SampleSite();
  const std::filesystem::path& data() const { return data_; }
  Json index() const;

 private:
  std::filesystem::path data_;
  GSubprocess* server_ = nullptr;
  bool serving_ = false;
};

// Stand-in UPower and power-profiles services on a private bus of their own,
// for the program to use as its system bus (DBUS_SYSTEM_BUS_ADDRESS).
class StandInPower {
 public:
  explicit StandInPower(const std::filesystem::path& state_file);
  ~StandInPower();
  StandInPower(const StandInPower&) = delete;
  StandInPower& operator=(const StandInPower&) = delete;
  bool ok() const { return power_ != nullptr; }
  const std::string& address() const { return address_; }
  // The services announce the change within 100 ms.
  void set(bool on_battery, const std::string& profile);

 private:
  std::filesystem::path state_;
  std::string address_;
  GSubprocess* daemon_ = nullptr;
  GSubprocess* power_ = nullptr;
};

// A settings file with the sample's first pro and its first map.
void save_choice(const UserFolders& folders, const Json& index, bool paused = false);

// X: window properties through xprop, geometry through xwininfo.
std::string x_property(unsigned long xid, const std::string& name);
struct XGeometry {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const XGeometry&) const = default;
};
std::optional<XGeometry> x_geometry(unsigned long xid);
std::vector<int> web_processes_of(int pid);
// Whether a web process runs inside bubblewrap (WebKit's sandbox).
bool sandboxed(int web_process);
std::vector<XGeometry> x_monitors();
unsigned long x_active_window();

// Where tests leave screenshots and logs worth keeping.
std::filesystem::path artifact_dir();
bool save_screenshot(const std::filesystem::path& file);

// A test of one pixel's red, green and blue.
using PixelTest = std::function<bool(int red, int green, int blue)>;
// For each test, the share of the screen's pixels (every fourth each way) that
// pass it, from one screenshot taken in this process: fast enough for many a
// second. Nothing when there is no display.
std::optional<std::vector<double>> screen_shares(const std::vector<PixelTest>& tests);
// The same shares of a picture file's pixels; nothing when it does not decode.
std::optional<std::vector<double>> file_shares(const std::filesystem::path& file,
                                               const std::vector<PixelTest>& tests);

}  // namespace eg::test
