// What following a desktop program's icon window costs while nothing on the
// desktop changes: the program's own process (not its web process), playing
// and paused, with pcmanfm's desktop (plain colour, a few files) against the
// same session with no desktop program, in the same run.
#include <gio/gio.h>
#include <glib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "process_figures.h"
#include "program_fixture.h"

using namespace eg::test;
namespace fs = std::filesystem;

namespace {

// Each sample lasts this long, and a run takes four of them: playing and paused, without and with
// the desktop program.
constexpr auto period = std::chrono::seconds(20);

struct Figures {
  double playing = 0, paused = 0;  // % of one core
};

// Takes the growth of the process's CPU time over the time that really passed, since a sleep can
// overrun. For example, 0.5 s of CPU time in 20 s gives 2.5 %.
double own_cpu_percent(int pid) {
  const double before = eg::bench::read_process(pid).value_or(eg::bench::ProcessInfo{}).cpu_seconds;
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(period);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double after = eg::bench::read_process(pid).value_or(eg::bench::ProcessInfo{}).cpu_seconds;
  return 100 * (after - before) / seconds;
}

// The settings must be on disk before pcmanfm starts, so that it draws a plain colour. The caller
// owns the returned reference, which is null if the program could not be started.
GSubprocess* start_pcmanfm(const UserFolders& folders) {
  const fs::path config = folders.config() / "pcmanfm" / "default" / "desktop-items-0.conf";
  fs::create_directories(config.parent_path());
  std::ofstream(config) << "[*]\nwallpaper_mode=color\ndesktop_bg=#a0307f\n";
  GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDERR_SILENCE);
  for (const auto& [key, value] : folders.environment()) {
    // The launcher inherits this process's environment, so these two variables keep their outer
    // values while the others point at the test's folders.
    if (key != "XDG_RUNTIME_DIR" && key != "XDG_DATA_HOME") {
      g_subprocess_launcher_setenv(launcher, key.c_str(), value.c_str(), TRUE);
    }
  }
  GSubprocess* desktop = g_subprocess_launcher_spawn(launcher, nullptr, "pcmanfm", "--desktop",
                                                     "--profile", "default", nullptr);
  g_object_unref(launcher);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  return desktop;
}

std::optional<Figures> measure(const SampleSite& site, bool with_desktop) {
  UserFolders folders;
  ProgramBus bus;
  // The files are made before the desktop program starts, so it has icons to show from the
  // beginning.
  fs::create_directories(folders.root() / "Desktop");
  for (const char* name : {"notes.txt", "plan.txt"}) {
    std::ofstream(folders.root() / "Desktop" / name) << "text\n";
  }
  GSubprocess* desktop = with_desktop ? start_pcmanfm(folders) : nullptr;
  save_choice(folders, site.index());
  std::optional<Figures> figures;
  {
    // The inner block ends the life of `program` before the desktop program is stopped, so the
    // wallpaper never runs on after its desktop is gone.
    Program program(folders);
    if (eventually(60s, [&] { return page_drawing(bus, "wall-0"); })) {
      std::this_thread::sleep_for(std::chrono::seconds(5));  // start-up settles
      Figures f;
      f.playing = own_cpu_percent(program.pid());
      bus.click_tray("Pause wallpaper");
      // Pausing takes a moment; waiting for the drawing to stop keeps the last frames out of the
      // paused figure.
      eventually(10s, [&] { return !page_drawing(bus, "wall-0"); });
      f.paused = own_cpu_percent(program.pid());
      figures = f;
    } else {
      std::printf("the wallpaper never drew\n%s", program.log().c_str());
    }
  }
  if (desktop) {
    g_subprocess_force_exit(desktop);
    // Waiting after the kill makes sure the process is gone before the function returns.
    g_subprocess_wait(desktop, nullptr, nullptr);
    g_object_unref(desktop);
  }
  return figures;
}

}  // namespace

int main() {
  SampleSite site;
  const auto alone = measure(site, false);
  const auto beside = measure(site, true);
  // A comparison needs both sessions, so one that never drew ends the run with status 1 and no
  // figures.
  if (!alone || !beside) return 1;
  std::printf("The program's own process, %lld s each (%% of one core):\n",
              static_cast<long long>(period.count()));
  std::printf("  %-32s playing %5.2f %%   paused %5.2f %%\n", "no desktop program", alone->playing,
              alone->paused);
  std::printf("  %-32s playing %5.2f %%   paused %5.2f %%\n", "pcmanfm's desktop, shaped",
              beside->playing, beside->paused);
  // A playing figure of 0 would make the ratio a division by zero. Otherwise 1.5 % beside 1.2 %
  // alone prints 1.25.
  if (alone->playing > 0) {
    std::printf("  playing with the desktop program = %.2f x without\n",
                beside->playing / alone->playing);
  }
  return 0;
}
