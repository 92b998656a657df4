// The watcher's own cost: one cycle's questions with the full-screen test
// alone, and with the locked-session check and the per-monitor cover (region
// arithmetic over every window) as well, on an X display with 30 ordinary
// windows open. Prints microseconds per cycle and the share of one core at
// the watcher's pace (a cycle every 2 s).
#include <gio/gio.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include "platform/linux/session_lock.h"
#include "platform/linux/x11/desktop_windows.h"

namespace {

constexpr int cycles = 500;
constexpr int window_count = 30;
constexpr double period_seconds = 2.0;

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double micros_per_cycle(const std::function<void()>& cycle) {
  cycle();  // connections and atoms are made once
  const double before = cpu_seconds();
  for (int i = 0; i < cycles; ++i) cycle();
  return (cpu_seconds() - before) / cycles * 1e6;
}

}  // namespace

int main() {
  std::vector<GSubprocess*> windows;
  for (int i = 0; i < window_count; ++i) {
    const std::string title = "window " + std::to_string(i);
    windows.push_back(g_subprocess_new(G_SUBPROCESS_FLAGS_NONE, nullptr, EG_PLAIN_WINDOW,
                                       title.c_str(), nullptr));
  }
  std::this_thread::sleep_for(std::chrono::seconds(5));
  const std::vector<eg::Rect> monitors = {{0, 0, 1280, 800}};

  eg::gtk::FullScreenProbe probe;
  volatile bool sink = false;
  const double old_cycle = micros_per_cycle([&] { sink = probe.active(); });
  const double new_cycle = micros_per_cycle([&] {
    sink = eg::gtk::session_locked() || probe.active() || !probe.covered(monitors).empty();
  });
  (void)sink;
  std::printf("Watcher cycle (%d ordinary windows open, %d cycles, CPU time of this process):\n",
              window_count, cycles);
  std::printf("  full-screen test only          %8.1f us per cycle (%.4f %% of one core)\n",
              old_cycle, old_cycle / 1e6 / period_seconds * 100);
  std::printf("  with locked check and cover    %8.1f us per cycle (%.4f %% of one core)\n",
              new_cycle, new_cycle / 1e6 / period_seconds * 100);
  std::printf("  ratio                          %8.2f\n", new_cycle / old_cycle);
  for (GSubprocess* w : windows) {
    if (!w) continue;
    g_subprocess_force_exit(w);
    g_subprocess_wait(w, nullptr, nullptr);
    g_object_unref(w);
  }
  return 0;
}
