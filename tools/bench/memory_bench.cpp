// Memory per monitor (tools/benchmark.sh; prints figures, fails nothing): the
// proportional and resident size of a bare web view showing a blank page, then
// of the program playing the wallpaper on one, two and three monitors of
// 1280x800 (Xorg's dummy driver), each summed over the process and all its web
// and network processes, and what each extra monitor adds against the bare view.
// Runs inside tests/program/run-x-session.sh --two-monitors.
#include <gio/gio.h>

#include <cstdio>
#include <iostream>
#include <thread>

#include "process_figures.h"
#include "program_fixture.h"

using namespace eg::test;
using eg::bench::TreeMemory;

namespace {

constexpr int width = 1280, height = 800;
// Pages keep allocating for a while after their first frames (history fills up).
constexpr auto settle = 20s;

// Outputs DUMMY0 .. DUMMY<count-1> side by side, the rest off.
bool use_monitors(int count) {
  const std::string mode = std::to_string(width) + "x" + std::to_string(height);
  for (int n = 0; n < 4; ++n) {
    const std::string output = "DUMMY" + std::to_string(n);
    if (n < count) {
      run_command({"xrandr", "--addmode", output, mode});  // fails harmlessly once added
      run_command({"xrandr", "--output", output, "--mode", mode, "--pos",
                   std::to_string(n * width) + "x0"});
    } else if (n > 0) {
      run_command({"xrandr", "--output", output, "--off"});
    }
  }
  return eventually(5s, [&] { return x_monitors().size() == std::size_t(count); });
}

std::optional<TreeMemory> bare_view_memory() {
  GError* error = nullptr;
  GSubprocess* view =
      g_subprocess_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error, EG_BARE_VIEW,
                       std::to_string(width).c_str(), std::to_string(height).c_str(), nullptr);
  if (!view) {
    std::cout << "the bare view did not start: " << (error ? error->message : "") << "\n";
    g_clear_error(&error);
    return std::nullopt;
  }
  GDataInputStream* out = g_data_input_stream_new(g_subprocess_get_stdout_pipe(view));
  char* line = g_data_input_stream_read_line(out, nullptr, nullptr, nullptr);
  const bool loaded = line && g_str_equal(line, "loaded");
  g_free(line);
  std::optional<TreeMemory> memory;
  if (loaded) {
    std::this_thread::sleep_for(settle);
    const int pid = std::atoi(g_subprocess_get_identifier(view));
    const auto tree = eg::bench::process_tree(pid);
    eg::bench::print_tree_memory(tree, "of a bare web view showing a blank page");
    memory = eg::bench::sum_memory(tree);
  }
  g_subprocess_force_exit(view);
  g_subprocess_wait(view, nullptr, nullptr);
  g_object_unref(out);
  g_object_unref(view);
  return memory;
}

std::optional<TreeMemory> program_memory(const SampleSite& site, int monitors) {
  if (!use_monitors(monitors)) {
    std::cout << "could not set up " << monitors << " monitors\n";
    return std::nullopt;
  }
  UserFolders folders;
  ProgramBus bus;
  save_choice(folders, site.index());
  Program program(folders);
  const bool drawing = eventually(90s, [&] {
    for (int n = 0; n < monitors; ++n) {
      const auto probe = page_probe(bus, "wall-" + std::to_string(n));
      if (!probe.is_object() || probe["drawn"].get<int>() < 5) return false;
    }
    return true;
  });
  std::optional<TreeMemory> memory;
  if (drawing) {
    std::this_thread::sleep_for(settle);
    const auto tree = eg::bench::process_tree(program.pid());
    const std::string when = "of the program with " + std::to_string(monitors) + " monitor" +
                             (monitors > 1 ? "s" : "") + " playing";
    eg::bench::print_tree_memory(tree, when.c_str());
    memory = eg::bench::sum_memory(tree);
  } else {
    std::cout << "the wallpaper did not draw on " << monitors << " monitors\n" << program.log();
  }
  bus.click_tray("Quit EMBERGLOW");
  program.wait_exit(20s);
  return memory;
}

}  // namespace

int main() {
  SampleSite site;
  if (!site.index().is_object()) {
    std::cerr << "the sample site did not start\n";
    return 0;
  }
  std::cout << "EMBERGLOW memory per monitor (test build, monitors of " << width << "x" << height
            << ", software rendering, measured " << settle.count() << " s after drawing)\n";
  const auto bare = bare_view_memory();
  std::vector<std::optional<TreeMemory>> program;
  for (int n = 1; n <= 3; ++n) program.push_back(program_memory(site, n));
  use_monitors(2);  // as the session began

  std::cout << "Summary (MiB; PSS counts shared pages once):\n";
  if (bare)
    std::printf("  bare web view        PSS %7.1f   RSS %7.1f\n", bare->pss_mib, bare->rss_mib);
  for (std::size_t n = 0; n < program.size(); ++n) {
    if (!program[n]) continue;
    std::printf("  program, %zu monitor%s  PSS %7.1f   RSS %7.1f", n + 1, n ? "s" : " ",
                program[n]->pss_mib, program[n]->rss_mib);
    if (n > 0 && program[n - 1] && bare) {
      const double extra = program[n]->pss_mib - program[n - 1]->pss_mib;
      std::printf("   monitor %zu adds PSS %6.1f = %.2f x the bare view", n + 1, extra,
                  extra / bare->pss_mib);
    }
    std::printf("\n");
  }
  return 0;
}
