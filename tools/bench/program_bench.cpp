// Benchmarks of the real program (test build) on one X screen; prints figures
// and fails nothing:
//  - start to first drawn frame of the settings page on a warm cache, and the
//    same web view loading a blank page;
//  - resident and proportional memory of the program and its web processes;
//  - CPU time of the program and all its processes over a period while the
//    wallpaper plays on mains and on battery, is paused by the power saver, by
//    the user, and by a full-screen window (stand-in power services);
//  - the time from a window's maximise to the page's pause, and the program's
//    own CPU while a window moves (the events that wake the watcher);
//  - drawn frames per second in a wallpaper window and in the settings window.
// Runs inside tools/benchmark.sh (private X server, window manager, session bus).
#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <thread>
#include <vector>

#include "process_figures.h"
#include "program_fixture.h"

using namespace eg::test;
using eg::bench::tree_cpu;
namespace fs = std::filesystem;

namespace {

double epoch_ms() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::optional<double> number(const std::optional<Json>& value) {
  if (!value || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

void print_memory(int pid, const char* when) {
  eg::bench::print_tree_memory(eg::bench::process_tree(pid), when);
}

// Where the time to the first WebGL frame went: the page's own User Timing
// entries, the script files' arrival and the document's milestones.
void print_breakdown(ProgramBus& bus, const std::string& label) {
  const auto entries = bus.eval(label, R"JS(
    performance.getEntries()
      .filter((e) => e.name.startsWith('eg:') || e.entryType === 'resource' ||
                     e.entryType === 'navigation')
      .map((e) => e.entryType === 'navigation'
        ? [['document interactive', e.domInteractive, 0],
           ['DOMContentLoaded', e.domContentLoadedEventStart, 0]]
        : [[(e.entryType === 'resource' ? 'arrived ' + new URL(e.name).pathname : e.name.slice(3)),
            e.startTime, e.entryType === 'resource' ? e.responseEnd - e.startTime : e.duration]])
      .flat()
      .concat([['first WebGL draw', egProbe.firstDraw, 0]])
      .sort((a, b) => a[1] - b[1]))JS");
  if (!entries || !entries->is_array()) return;
  std::printf("  where it went (ms after navigation: start, duration):\n");
  for (const auto& e : *entries) {
    if (!e[1].is_number()) continue;
    std::printf("    %-36s %7.0f %7.0f\n", e[0].get<std::string>().c_str(), e[1].get<double>(),
                e[2].is_number() ? e[2].get<double>() : 0.0);
  }
}

void start_up_figures(const Json& index) {
  std::optional<double> blank_frame;
  UserFolders folders;
  ProgramBus bus;
  auto first_draw = [&](const char* label) {
    return number(bus.eval(label, "window.egProbe && egProbe.firstDraw"));
  };
  {
    // A first run fills the data cache and the web engine's own cache.
    Program cold(folders);
    eventually(60s, [&] { return first_draw("settings").has_value(); });
    bus.click_tray("Quit EMBERGLOW");
    cold.wait_exit(20s);
  }
  const double spawned = epoch_ms();
  Program warm(folders);
  if (!eventually(60s, [&] { return first_draw("settings").has_value(); })) {
    std::cout << "settings page never drew\n" << warm.log();
    return;
  }
  const auto origin = number(bus.eval("settings", "performance.timeOrigin"));
  const double draw = *first_draw("settings");
  std::printf("Settings page, warm cache:\n");
  std::printf("  process start -> first WebGL frame   %7.0f ms\n", *origin + draw - spawned);
  std::printf("  navigation    -> first WebGL frame   %7.0f ms\n", draw);
  if (auto frame = number(bus.eval("settings", "egProbe.firstFrame"))) {
    std::printf("  navigation    -> first frame (any)   %7.0f ms\n", *frame);
  }
  print_breakdown(bus, "settings");
  std::this_thread::sleep_for(5s);
  print_memory(warm.pid(), "with the settings window playing");

  bus.load_blank("settings");
  if (eventually(30s, [&] {
        const auto at = bus.eval("settings",
                                 "location.pathname === '/blank.html' && "
                                 "window.egProbe && egProbe.firstFrame !== null");
        return at && *at == true;
      })) {
    const double blank = *number(bus.eval("settings", "egProbe.firstFrame"));
    std::printf("Blank page, same view:\n  navigation    -> first frame         %7.0f ms\n", blank);
    std::printf("  settings page's first WebGL frame = %.2f x the blank page's first frame\n",
                draw / blank);
    blank_frame = blank;
  }
  bus.click_tray("Quit EMBERGLOW");
  warm.wait_exit(20s);

  // The wallpaper at login: a saved choice, the same warm cache.
  save_choice(folders, index);
  Program walls(folders);
  const auto wall_draw = [&] {
    return number(bus.eval("wall-0", "window.egProbe && egProbe.firstDraw"));
  };
  if (eventually(60s, [&] { return wall_draw().has_value(); })) {
    std::printf("Wallpaper window, warm cache:\n  navigation    -> first WebGL frame   %7.0f ms\n",
                *wall_draw());
    if (blank_frame) {
      std::printf("  = %.2f x the blank page's first frame\n", *wall_draw() / *blank_frame);
    }
    print_breakdown(bus, "wall-0");
  }
  bus.click_tray("Quit EMBERGLOW");
  walls.wait_exit(20s);
}

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// Median of a few runs.
double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double own_cpu(int pid) {
  return eg::bench::read_process(pid).value_or(eg::bench::ProcessInfo{}).cpu_seconds;
}

// Which process spent the time: a still page should leave every one idle.
void print_cpu_per_process(const std::vector<eg::bench::ProcessInfo>& before,
                           const std::vector<eg::bench::ProcessInfo>& after, double seconds) {
  std::printf("   ");
  for (const auto& now : after) {
    double then = 0;
    for (const auto& old : before)
      if (old.pid == now.pid) then = old.cpu_seconds;
    std::printf(" %s %.2f %%", now.name.c_str(), 100 * (now.cpu_seconds - then) / seconds);
  }
  std::printf("\n");
}

// Where the time from a maximise to the page's pause goes, run by run: the
// program notes each step ("event", "look", "emit", "sent"), the page the
// moment its pause arrived.
class ReactionSteps {
 public:
  void add(double start, const Json& noted, double paused) {
    const auto first = [&](const char* name, double after) -> std::optional<double> {
      for (const auto& step : noted) {
        if (step[0] == name && step[1].get<double>() >= after) return step[1].get<double>();
      }
      return std::nullopt;
    };
    // The look that sent the pause: the last one before the emit.
    const auto last_before = [&](const char* name, double after,
                                 double until) -> std::optional<double> {
      std::optional<double> found;
      for (const auto& step : noted) {
        const double at = step[1].get<double>();
        if (step[0] == name && at >= after && at <= until) found = at;
      }
      return found;
    };
    total_.push_back(paused - start);
    const auto event = first("event", start);
    const auto emit = event ? first("emit", *event) : std::nullopt;
    const auto sent = emit ? first("sent", *emit) : std::nullopt;
    if (!sent) return;
    std::vector<double> times{start, *event};
    for (const char* name : {"look", "session", "full screen", "cover"}) {
      const auto at = last_before(name, times.back(), *emit);
      if (!at) return;
      times.push_back(*at);
    }
    times.insert(times.end(), {*emit, *sent, paused});
    for (std::size_t i = 0; i < parts_.size(); ++i) parts_[i].push_back(times[i + 1] - times[i]);
  }

  void print(double command_alone) const {
    if (total_.empty()) return;
    std::printf(
        "Maximise to the page's pause (median of %zu): %.0f ms (the watcher's cycle is 2000 ms)\n",
        total_.size(), median(total_));
    static const char* names[] = {"command -> first window event at the program",
                                  "first event -> the look begins",
                                  "look: power source and saver",
                                  "look: session locked (D-Bus)",
                                  "look: full-screen window (X)",
                                  "look: cover per monitor (X, regions)",
                                  "emit -> handed to the web view (UI thread)",
                                  "web view -> the page's pause listener"};
    for (std::size_t i = 0; i < parts_.size(); ++i) {
      if (!parts_[i].empty()) std::printf("  %-46s %6.1f ms\n", names[i], median(parts_[i]));
    }
    std::printf("  (starting and running a wmctrl that changes nothing: %.1f ms)\n", command_alone);
  }

 private:
  std::vector<double> total_;
  std::array<std::vector<double>, 8> parts_;
};

// What the maximise command costs without the maximise: starting wmctrl.
double command_alone() {
  std::vector<double> runs;
  for (int run = 0; run < 7; ++run) {
    const double start = epoch_ms();
    run_command({"wmctrl", "-d"});
    runs.push_back(epoch_ms() - start);
  }
  return median(runs);
}

// Maximise to pause, and what window moves cost the program itself.
void reaction_figures(ProgramBus& bus, int pid) {
  GSubprocess* editor =
      g_subprocess_new(G_SUBPROCESS_FLAGS_NONE, nullptr, EG_PLAIN_WINDOW, "an editor", nullptr);
  std::string xid;
  eventually(10s, [&] {
    xid = first_line(
        run_command({"xdotool", "search", "--onlyvisible", "--name", "^an editor$"}).out);
    return !xid.empty();
  });
  if (!editor || xid.empty()) return;
  std::this_thread::sleep_for(3s);
  ReactionSteps steps;
  for (int run = 0; run < 7; ++run) {
    const std::size_t before = page_probe(bus, "wall-0")["pausedAt"].size();
    (void)bus.take_steps();
    const double start = epoch_ms();
    run_command({"wmctrl", "-i", "-r", xid, "-b", "add,maximized_vert,maximized_horz"});
    if (!eventually(10s, [&] { return page_probe(bus, "wall-0")["pausedAt"].size() > before; }))
      break;
    steps.add(start, bus.take_steps(), page_probe(bus, "wall-0")["pausedAt"][before].get<double>());
    run_command({"wmctrl", "-i", "-r", xid, "-b", "remove,maximized_vert,maximized_horz"});
    eventually(10s, [&] { return page_probe(bus, "wall-0")["pausedAt"].size() > before + 1; });
    std::this_thread::sleep_for(500ms);
  }
  steps.print(command_alone());

  const auto cpu_for = [&](const char* what, const std::string& moves) {
    const double before = own_cpu(pid);
    const auto start = std::chrono::steady_clock::now();
    run_command({"sh", "-c", moves});
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double used = own_cpu(pid) - before;
    std::printf("  %-40s CPU %5.2f s in %.0f s (%5.2f %% of one core)\n", what, used, seconds,
                100 * used / seconds);
    return used / seconds;
  };
  std::cout << "The program's own process (watcher and events), wallpaper playing:\n";
  const double still = cpu_for("no window moving", "sleep 10");
  const double moving = cpu_for("a window moved 20 times a second",
                                "for i in $(seq 200); do xdotool windowmove " + xid +
                                    " $((i % 40 * 10)) 100; sleep 0.05; done");
  std::printf("  the moves cost %.2f %% of one core more\n", 100 * (moving - still));
  g_subprocess_force_exit(editor);
  g_subprocess_wait(editor, nullptr, nullptr);
  g_object_unref(editor);
}

void wallpaper_figures(const SampleSite& site, std::chrono::seconds period) {
  UserFolders folders;
  ProgramBus bus;
  save_choice(folders, site.index());
  StandInPower power(folders.root() / "power");
  Program program(folders, {{"DBUS_SYSTEM_BUS_ADDRESS", power.address()}});
  if (!eventually(60s, [&] {
        const auto drawn = number(bus.eval("wall-0", "window.egProbe && egProbe.drawn"));
        return drawn && *drawn > 5;
      })) {
    std::cout << "the wallpaper never drew\n" << program.log();
    return;
  }
  print_memory(program.pid(), "with one wallpaper window playing");

  auto cpu_over = [&](const char* what) -> double {
    // The poster taken as a page stills is a one-off, not the still program's cost.
    std::this_thread::sleep_for(3s);
    const auto tree_before = eg::bench::process_tree(program.pid());
    const double before = tree_cpu(program.pid());
    const auto start = std::chrono::steady_clock::now();
    const auto drawn_before = number(bus.eval("wall-0", "egProbe.drawn")).value_or(0);
    std::this_thread::sleep_for(period);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double used = tree_cpu(program.pid()) - before;
    const auto drawn_after = number(bus.eval("wall-0", "egProbe.drawn")).value_or(0);
    std::printf("  %-34s CPU %6.2f s in %.0f s (%5.1f %% of one core), %5.1f drawn fps\n", what,
                used, seconds, 100 * used / seconds, (drawn_after - drawn_before) / seconds);
    print_cpu_per_process(tree_before, eg::bench::process_tree(program.pid()), seconds);
    return used / seconds;
  };
  std::cout << "CPU time of the program and all its processes:\n";
  const double playing = cpu_over("playing on mains");
  power.set(true, "balanced");
  eventually(10s, [&] { return page_probe(bus, "wall-0")["fps"] == Json::array({15}); });
  const double battery = cpu_over("playing on battery");
  power.set(true, "power-saver");
  eventually(10s, [&] { return page_probe(bus, "wall-0")["pauses"] == Json::array({true}); });
  const double saver = cpu_over("paused by the power saver");
  power.set(false, "balanced");
  eventually(10s, [&] { return page_probe(bus, "wall-0")["pauses"].size() == 2; });
  if (playing > 0)
    std::printf("  on battery / on mains %.2f, power saver / on mains %.4f\n", battery / playing,
                saver / playing);

  bus.click_tray("Pause wallpaper");
  eventually(10s, [&] { return page_probe(bus, "wall-0")["pauses"].size() == 3; });
  cpu_over("paused by the user");
  bus.click_tray("Resume wallpaper");
  eventually(10s, [&] { return page_probe(bus, "wall-0")["pauses"].size() == 4; });

  GSubprocess* game = g_subprocess_new(G_SUBPROCESS_FLAGS_NONE, nullptr, EG_PLAIN_WINDOW, "a game",
                                       "--fullscreen", nullptr);
  eventually(15s, [&] { return page_probe(bus, "wall-0")["pauses"].size() == 5; });
  cpu_over("paused by a full-screen window");
  if (game) {
    g_subprocess_force_exit(game);
    g_subprocess_wait(game, nullptr, nullptr);
    g_object_unref(game);
  }
  eventually(15s, [&] { return page_probe(bus, "wall-0")["pauses"].size() == 6; });
  reaction_figures(bus, program.pid());

  // Both windows at once, so they share the same machine load.
  bus.click_tray("Choose pro and map…");
  eventually(60s, [&] {
    return number(bus.eval("settings", "window.egProbe && egProbe.firstDraw")).has_value();
  });
  std::this_thread::sleep_for(3s);
  const auto before_wall = page_probe(bus, "wall-0");
  const auto before_settings = page_probe(bus, "settings");
  std::this_thread::sleep_for(10s);
  const auto after_wall = page_probe(bus, "wall-0");
  const auto after_settings = page_probe(bus, "settings");
  auto rate = [](const Json& a, const Json& b, const char* key) {
    return a.is_object() && b.is_object() ? (b[key].get<double>() - a[key].get<double>()) / 10.0
                                          : 0.0;
  };
  std::cout << "Frames per second over 10 s, both windows open:\n";
  std::printf("  wallpaper window   drawn %5.1f   animation frames %5.1f\n",
              rate(before_wall, after_wall, "drawn"), rate(before_wall, after_wall, "frames"));
  std::printf("  settings window    drawn %5.1f   animation frames %5.1f\n",
              rate(before_settings, after_settings, "drawn"),
              rate(before_settings, after_settings, "frames"));
  bus.click_tray("Quit EMBERGLOW");
  program.wait_exit(20s);
}

// What a user sees at login (a saved choice, a warm cache): from the program's
// start to the first wallpaper pixels on screen that are not the dark
// background, with the poster the last run kept and without one; and from the
// page's navigation to its first live frame (the moment the poster goes).
void login_figures(const Json& index) {
  UserFolders folders;
  ProgramBus bus;
  save_choice(folders, index);
  const fs::path posters = folders.cache() / "app.emberglow.desktop" / "posters";
  const std::vector<PixelTest> lit = {[](int r, int g, int b) { return std::max({r, g, b}) > 60; }};
  std::map<std::string, std::vector<double>> shown, live;
  // The first run fills the caches and keeps a poster; then the two kinds take turns.
  const std::vector<const char*> runs = {"warm-up",          "without a poster", "with a poster",
                                         "without a poster", "with a poster",    "without a poster",
                                         "with a poster"};
  for (const char* run : runs) {
    const bool poster = std::string(run) == "with a poster";
    if (!poster) fs::remove_all(posters);
    const auto start = std::chrono::steady_clock::now();
    Program program(folders, {}, {"--autostart"});
    while (std::chrono::steady_clock::now() - start < 30s) {
      const auto share = screen_shares(lit);
      if (share && (*share)[0] > 0.005) {
        shown[run].push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        break;
      }
    }
    if (eventually(60s, [&] { return bus.ready() && page_drawing(bus, "wall-0"); })) {
      if (auto at = number(
              bus.eval("wall-0", "(performance.getEntriesByName('eg:live')[0] || {}).startTime")))
        live[run].push_back(*at);
    }
    bus.click_tray("Quit EMBERGLOW");
    program.wait_exit(20s);
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  std::printf("At login (saved choice, warm cache, median of %zu runs each):\n",
              shown["with a poster"].size());
  for (const char* run : {"with a poster", "without a poster"}) {
    std::printf(
        "  %-17s start -> first non-dark wallpaper pixels %6.0f ms;"
        " navigation -> first live frame %6.0f ms\n",
        run, median(shown[run]), median(live[run]));
  }
  if (median(shown["without a poster"]) > 0)
    std::printf("  with a poster = %.2f x without\n",
                median(shown["with a poster"]) / median(shown["without a poster"]));
}

}  // namespace

int main() {
  const char* seconds = std::getenv("EMBERGLOW_BENCH_SECONDS");
  const std::chrono::seconds period(seconds ? std::atoi(seconds) : 60);
  SampleSite site;
  if (!site.index().is_object()) {
    std::cerr << "the sample site did not start\n";
    return 0;
  }
  std::cout << "EMBERGLOW benchmarks (test build, one X screen "
            << first_line(run_command({"sh", "-c", "xdpyinfo | awk '/dimensions/{print $2}'"}).out)
            << ", software rendering, load average "
            << first_line(run_command({"sh", "-c", "cut -d' ' -f1 /proc/loadavg"}).out) << ")\n";
  // EMBERGLOW_BENCH_ONLY=wallpaper: the wallpaper's figures alone, for quick reruns.
  const char* only = std::getenv("EMBERGLOW_BENCH_ONLY");
  if (!only || std::string(only) != "wallpaper") {
    start_up_figures(site.index());
    login_figures(site.index());
  }
  wallpaper_figures(site, period);
  return 0;
}
