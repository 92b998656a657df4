// Soak run (tools/benchmark.sh --soak): the real program's wallpaper played for
// thousands of rounds, at the highest speed the page accepts (255, applied from
// the settings page as a user would) and with the page's clock run 40 times
// faster so that each round's hold passes in a few frames. Every 100 rounds it
// samples the proportional size of the program and all its processes, that of
// the web process alone and the WebGL buffers alive; it prints the slope and
// exits 1 when memory after the last round exceeds that after 200 by more
// than 5 %. EMBERGLOW_SOAK_ROUNDS sets the rounds (default 2000).
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "process_figures.h"
#include "program_fixture.h"

using namespace eg::test;

namespace {

struct Sample {
  int rounds = 0;
  double total_pss = 0;
  double web_pss = 0;
  int buffers = 0;
};

Sample sample_at(int pid, int rounds, int buffers) {
  Sample s{rounds, 0, 0, buffers};
  for (const auto& p : eg::bench::process_tree(pid)) {
    s.total_pss += p.pss_kib / 1024.0;
    if (p.name.starts_with("WebKitWebProces")) s.web_pss += p.pss_kib / 1024.0;
  }
  return s;
}

// Least-squares slope of total PSS over rounds, in MiB per 1,000 rounds.
double slope(const std::vector<Sample>& samples) {
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (const auto& s : samples) {
    n += 1;
    sx += s.rounds;
    sy += s.total_pss;
    sxx += double(s.rounds) * s.rounds;
    sxy += s.rounds * s.total_pss;
  }
  const double d = n * sxx - sx * sx;
  return d == 0 ? 0 : 1000 * (n * sxy - sx * sy) / d;
}

// The settings page applies the shown choice at speed 255, then closes.
bool apply_top_speed(ProgramBus& bus, const Json& index) {
  if (!bus.click_tray("Choose pro and map…")) return false;
  if (!eventually(60s, [&] {
        const auto ready = bus.eval("settings", "location.protocol + document.readyState");
        return ready && *ready == "emberglow:complete";
      }))
    return false;
  const auto& pro = index["pros"][0];
  const std::string sid = pro["sid"], map = pro["maps"].begin().key();
  bus.eval("settings", "egShell.invoke('apply_wallpaper', {sid: '" + sid + "', map: '" + map +
                           "', speed: 255}); true");
  if (!eventually(20s, [&] { return page_probe(bus, "wall-0")["sets"].size() == 1; })) return false;
  const auto settings = bus.window("settings");
  if (settings) run_command({"wmctrl", "-i", "-c", std::to_string((*settings)["xid"].get<long>())});
  return true;
}

}  // namespace

int main() {
  const char* wanted = std::getenv("EMBERGLOW_SOAK_ROUNDS");
  const int target = wanted ? std::max(300, std::atoi(wanted)) : 2000;
  SampleSite site;
  if (!site.index().is_object()) {
    std::cerr << "the sample site did not start\n";
    return 0;
  }
  UserFolders folders;
  ProgramBus bus;
  save_choice(folders, site.index());
  Program program(folders);
  if (!eventually(60s, [&] { return page_probe(bus, "wall-0")["drawn"].is_number(); })) {
    std::cout << "soak: the wallpaper did not start\n" << program.log();
    return 1;
  }
  if (!apply_top_speed(bus, site.index())) {
    std::cout << "soak: the settings page could not apply speed 255 (" << bus.last_error() << ")\n"
              << program.log();
    return 1;
  }
  bus.eval("wall-0", "egHurry(40); true");
  std::cout << "Soak: " << target << " rounds at speed 255, page clock x40\n"
            << "  rounds  total PSS MiB  web process PSS MiB  WebGL buffers\n";
  std::vector<Sample> samples;
  const auto start = std::chrono::steady_clock::now();
  int next = 100, stalled = 0, last_rounds = -1;
  while (next <= target && stalled < 120) {
    std::this_thread::sleep_for(1s);
    const auto probe = page_probe(bus, "wall-0");
    if (!probe.is_object()) break;
    const int rounds = probe["rounds"], buffers = probe["buffers"];
    stalled = rounds == last_rounds ? stalled + 1 : 0;
    last_rounds = rounds;
    if (rounds < next) continue;
    samples.push_back(sample_at(program.pid(), rounds, buffers));
    const auto& s = samples.back();
    std::printf("  %6d  %13.1f  %19.1f  %13d\n", s.rounds, s.total_pss, s.web_pss, s.buffers);
    std::fflush(stdout);
    next = (rounds / 100 + 1) * 100;
  }
  const double minutes =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 60;
  bus.click_tray("Quit EMBERGLOW");
  program.wait_exit(20s);
  if (samples.empty() || samples.back().rounds < target) {
    std::cout << "soak: stopped after " << last_rounds << " rounds\n";
    return 1;
  }
  std::vector<Sample> settled;
  for (const auto& s : samples) {
    if (s.rounds >= 200) settled.push_back(s);
  }
  const double first = settled.front().total_pss, last = settled.back().total_pss;
  const double growth = 100 * (last - first) / first;
  std::printf(
      "  %d rounds in %.1f min; total PSS %.1f MiB after %d rounds, %.1f MiB after %d "
      "(%+.1f %%); slope %+.2f MiB per 1,000 rounds; WebGL buffers %d -> %d\n",
      settled.back().rounds, minutes, first, settled.front().rounds, last, settled.back().rounds,
      growth, slope(settled), settled.front().buffers, settled.back().buffers);
  if (growth > 5) {
    std::cout << "soak: memory grows (more than 5 % over the run)\n";
    return 1;
  }
  return 0;
}
