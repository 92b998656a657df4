// The real program on desktops whose file manager draws the icons and its own
// background (xfdesktop under xfwm4, pcmanfm and caja under openbox), in both
// start orders: the icons stay as they were, clicks reach the desktop program,
// and with a plain-colour desktop background the wallpaper shows around them.
// The ctest entry picks the desktop with --gtest_filter and the window manager
// with run-x-session.sh --wm.
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <signal.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "program_fixture.h"
#include "site_suite.h"

namespace eg::test {
namespace {

namespace fs = std::filesystem;

// The desktop background the tests set: a colour no wallpaper page uses.
constexpr std::uint32_t plain_colour = 0xa0307f;
constexpr const char* plain_colour_hex = "#a0307f";
// What picom paints where the screen has no root picture, behind a see-through desktop.
constexpr std::uint32_t compositor_grey = 0x808080;

// The screen as 0xRRGGBB pixels.
struct Shot {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
  std::uint32_t at(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
};

Shot screenshot(const std::string& name) {
  const fs::path file = artifact_dir() / (name + ".png");
  Shot shot;
  if (!save_screenshot(file)) return shot;
  GdkPixbuf* image = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
  if (!image) return shot;
  shot.width = gdk_pixbuf_get_width(image);
  shot.height = gdk_pixbuf_get_height(image);
  const int channels = gdk_pixbuf_get_n_channels(image);
  const int stride = gdk_pixbuf_get_rowstride(image);
  const guchar* data = gdk_pixbuf_read_pixels(image);
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      const guchar* p = data + std::size_t(y) * stride + std::size_t(x) * channels;
      shot.pixels.push_back(std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2]);
    }
  }
  g_object_unref(image);
  return shot;
}

// A pixel a few levels off the background (a label's faint halo) looks like it.
bool visibly_not_background(std::uint32_t pixel, std::uint32_t background) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int a = int((pixel >> shift) & 0xff), b = int((background >> shift) & 0xff);
    if (std::abs(a - b) > 8) return true;
  }
  return false;
}

// Where the desktop alone drew something visibly other than its background: the icons.
struct Icons {
  std::vector<std::pair<int, int>> pixels;
  int first_x = 0, first_y = 0;  // the middle of the top-left icon
};

Icons icons_of(const Shot& desktop, std::uint32_t background) {
  Icons icons;
  for (int y = 0; y < desktop.height; ++y) {
    for (int x = 0; x < desktop.width; ++x) {
      if (visibly_not_background(desktop.at(x, y), background)) icons.pixels.push_back({x, y});
    }
  }
  // The top-left icon: the first rows with icon pixels near the left edge,
  // up to the first empty row.
  int top = -1, bottom = -1, left = desktop.width, right = 0;
  for (int y = 0; y < desktop.height; ++y) {
    bool any = false;
    for (int x = 0; x < std::min(desktop.width, 200); ++x) {
      if (desktop.at(x, y) == background) continue;
      any = true;
      left = std::min(left, x);
      right = std::max(right, x);
    }
    if (any && top < 0) top = y;
    if (any) bottom = y;
    if (!any && top >= 0) break;
  }
  icons.first_x = (left + right) / 2;
  icons.first_y = top < 0 ? 0 : (top + bottom) / 2;
  return icons;
}

double share_same(const Shot& a, const Shot& b, const std::vector<std::pair<int, int>>& at) {
  if (at.empty() || a.pixels.size() != b.pixels.size()) return 0;
  std::size_t same = 0;
  for (auto [x, y] : at) same += a.at(x, y) == b.at(x, y);
  return double(same) / double(at.size());
}

// Of the pixels where the desktop alone shows its background, the share
// that something else (the wallpaper) now shows.
double share_covered(const Shot& desktop, const Shot& now, std::uint32_t background) {
  if (desktop.pixels.size() != now.pixels.size() || desktop.pixels.empty()) return 0;
  std::size_t background_pixels = 0, covered = 0;
  for (std::size_t i = 0; i < desktop.pixels.size(); ++i) {
    if (desktop.pixels[i] != background) continue;
    ++background_pixels;
    covered += now.pixels[i] != background;
  }
  return background_pixels ? double(covered) / double(background_pixels) : 0;
}

std::string read_file(const fs::path& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A desktop program and how to give it a plain-colour background.
struct Desktop {
  std::string name;
  std::vector<std::string> command;
  // Writes or sets its background setting before it starts.
  std::function<void(const UserFolders&)> set_colour;
  std::uint32_t background = plain_colour;  // as it shows on the screen
  // The share of icon pixels that look as they did alone: a see-through
  // desktop blends the edges of its icons and labels over what is below.
  double icons_same = 0.98;
};

void xfce_colour(const UserFolders&) {
  const std::string at = "/backdrop/screen0/monitorscreen/workspace0/";
  auto set = [&](const std::string& key, std::vector<std::string> typed_values) {
    std::vector<std::string> argv{"xfconf-query", "-c", "xfce4-desktop", "-p", at + key, "-n"};
    argv.insert(argv.end(), typed_values.begin(), typed_values.end());
    run_command(argv);
  };
  set("image-style", {"-t", "int", "-s", "0"});
  set("color-style", {"-t", "int", "-s", "0"});
  set("rgba1", {"-t", "double", "-s", "0.627451", "-t", "double", "-s", "0.188235", "-t", "double",
                "-s", "0.498039", "-t", "double", "-s", "1"});
}

void lxde_colour(const UserFolders& folders) {
  // One file a monitor.
  for (const char* file : {"desktop-items-0.conf", "desktop-items-1.conf"}) {
    const fs::path path = folders.config() / "pcmanfm" / "default" / file;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "[*]\nwallpaper_mode=color\ndesktop_bg=" << plain_colour_hex
                        << "\ndesktop_fg=#ffffff\ndesktop_shadow=#000000\nshow_trash=1\n";
  }
}

void lxqt_colour(const UserFolders& folders) {
  const fs::path file = folders.config() / "pcmanfm-qt" / "default" / "settings.conf";
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "[Desktop]\nWallpaperMode=none\nBgColor=" << plain_colour_hex
                      << "\nFgColor=#ffffff\nShadowColor=#000000\n";
}

void mate_colour(const UserFolders& folders) {
  const fs::path file = folders.config() / "glib-2.0" / "settings" / "keyfile";
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "[org/mate/desktop/background]\npicture-options='none'\n"
                      << "color-shading-type='solid'\nprimary-color='" << plain_colour_hex
                      << "'\nbackground-fade=false\n";
}

// nemo draws no background of its own: under the compositor the screen shows
// through. Started after the wallpaper it skips the desktop unless its ignore
// list names the wallpaper's window class, as the program tells the user.
void cinnamon_colour(const UserFolders& folders) {
  const fs::path file = folders.config() / "glib-2.0" / "settings" / "keyfile";
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "[org/nemo/preferences]\ntreat-root-as-normal=true\n"
                      << "[org/nemo/desktop]\nignored-desktop-handlers=['conky', 'emberglow']\n";
}

const Desktop desktops[] = {
    {"Xfce", {"xfdesktop", "--sm-client-disable"}, xfce_colour},
    {"Lxde", {"pcmanfm", "--desktop", "--profile", "default"}, lxde_colour},
    {"Lxqt", {"pcmanfm-qt", "--desktop", "--profile=default"}, lxqt_colour},
    {"Mate", {"caja", "-n", "--force-desktop"}, mate_colour},
    {"Cinnamon", {"nemo-desktop"}, cinnamon_colour, compositor_grey, 0.7},
};

class DesktopProgram {
 public:
  DesktopProgram(const UserFolders& folders, const Desktop& desktop) {
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE);
    for (const auto& [key, value] : folders.environment()) {
      // The session's own XDG folders and runtime hold its bus and settings daemon.
      if (key == "XDG_RUNTIME_DIR" || key == "XDG_DATA_HOME") continue;
      g_subprocess_launcher_setenv(launcher, key.c_str(), value.c_str(), TRUE);
    }
    g_subprocess_launcher_setenv(launcher, "GSETTINGS_BACKEND", "keyfile", TRUE);
    g_subprocess_launcher_set_stdout_file_path(launcher, (folders.root() / "desktop.log").c_str());
    g_subprocess_launcher_set_stderr_file_path(launcher, (folders.root() / "desktop.log").c_str());
    std::vector<const char*> argv;
    for (const auto& arg : desktop.command) argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    process_ = g_subprocess_launcher_spawnv(launcher, argv.data(), nullptr);
    g_object_unref(launcher);
  }
  ~DesktopProgram() {
    if (!process_) return;
    g_subprocess_force_exit(process_);
    g_subprocess_wait(process_, nullptr, nullptr);
    g_object_unref(process_);
  }
  DesktopProgram(const DesktopProgram&) = delete;
  DesktopProgram& operator=(const DesktopProgram&) = delete;

 private:
  GSubprocess* process_ = nullptr;
};

// What is wrong with the hints of the program's wallpaper windows: each must
// be a desktop window or one kept below, on every workspace, out of task bars
// and pagers, and none may ask for attention. Empty when all is well.
std::string hints_trouble(ProgramBus& bus) {
  std::string trouble;
  for (const auto& window : bus.windows()) {
    const std::string label = window["label"];
    if (!label.starts_with("wall-") || window["visible"] != true) continue;
    const unsigned long xid = window["xid"];
    const std::string type = x_property(xid, "_NET_WM_WINDOW_TYPE");
    const std::string state = x_property(xid, "_NET_WM_STATE");
    auto has = [&](const char* name) { return state.find(name) != std::string::npos; };
    const bool desktop = type.find("_NET_WM_WINDOW_TYPE_DESKTOP") != std::string::npos;
    // openbox shows "on every workspace" as the workspace number "all", not as a state.
    const bool sticky = has("_NET_WM_STATE_STICKY") ||
                        x_property(xid, "_NET_WM_DESKTOP").find("4294967295") != std::string::npos;
    const bool below = has("_NET_WM_STATE_BELOW") && sticky && has("_NET_WM_STATE_SKIP_TASKBAR") &&
                       has("_NET_WM_STATE_SKIP_PAGER");
    if ((!desktop && !below) || has("_NET_WM_STATE_DEMANDS_ATTENTION")) {
      trouble += label + ": " + type + state;
    }
  }
  return trouble;
}

enum class Order { desktop_first, wallpaper_first };

class IconsTest : public SampleSiteSuite<testing::TestWithParam<std::tuple<Desktop, Order>>> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(site_->index().is_object()) << "the sample site did not start";
    const fs::path files = folders_.root() / "Desktop";
    fs::create_directories(files);
    for (const char* name : {"notes.txt", "plan.txt", "photos"}) {
      if (std::string(name) == "photos") {
        fs::create_directories(files / name);
      } else {
        std::ofstream(files / name) << "some text\n";
      }
    }
    desktop().set_colour(folders_);
    run_command({"xdotool", "mousemove", "0", "0"});
  }

  const Desktop& desktop() const { return std::get<0>(GetParam()); }
  std::string name() const {
    return desktop().name +
           (std::get<1>(GetParam()) == Order::desktop_first ? "-desktop-first" : "-wall-first");
  }

  // The desktop drawn alone, once its icons have settled.
  Shot settled_desktop(const std::string& label) {
    Shot last, now;
    eventually(30s, [&] {
      now = screenshot(name() + "-" + label);
      const std::uint32_t background = desktop().background;
      const bool settled = !now.pixels.empty() && now.pixels == last.pixels &&
                           icons_of(now, background).pixels.size() > 200 &&
                           std::count(now.pixels.begin(), now.pixels.end(), background) * 2 >
                               std::ptrdiff_t(now.pixels.size());
      last = now;
      if (!settled) std::this_thread::sleep_for(400ms);
      return settled;
    });
    return now;
  }

  std::unique_ptr<Program> start_wallpaper() {
    save_choice(folders_, site_->index());
    auto program = std::make_unique<Program>(folders_);
    EXPECT_TRUE(eventually(30s, [&] { return bus_.ready() || !program->running(); }))
        << program->log();
    EXPECT_TRUE(eventually(30s, [&] {
      const auto ok = bus_.eval("wall-0", page_probe_ready);
      return ok && *ok == true;
    })) << program->log();
    return program;
  }

  UserFolders folders_;
  ProgramBus bus_;
};

TEST_P(IconsTest, IconsStayVisibleTakeClicksAndTheWallpaperShowsAroundThem) {
  auto desktop_program = std::make_unique<DesktopProgram>(folders_, desktop());
  const Shot alone = settled_desktop("alone");
  const Icons icons = icons_of(alone, desktop().background);
  ASSERT_GT(icons.pixels.size(), 200u) << "the desktop drew no icons";

  std::unique_ptr<Program> program;
  if (std::get<1>(GetParam()) == Order::desktop_first) {
    program = start_wallpaper();
  } else {
    desktop_program.reset();
    program = start_wallpaper();
    desktop_program = std::make_unique<DesktopProgram>(folders_, desktop());
  }

  Shot shown;
  const bool icons_kept = eventually(30s, [&] {
    shown = screenshot(name() + "-with-wallpaper");
    return share_same(alone, shown, icons.pixels) > desktop().icons_same &&
           share_covered(alone, shown, desktop().background) > 0.9;
  });
  EXPECT_TRUE(icons_kept) << "icon pixels kept: " << share_same(alone, shown, icons.pixels)
                          << ", background covered by the wallpaper: "
                          << share_covered(alone, shown, desktop().background) << "\n"
                          << program->log() << "--- desktop program\n"
                          << read_file(folders_.root() / "desktop.log");

  EXPECT_EQ(hints_trouble(bus_), "");

  // A click on the top-left icon selects it: the desktop program got it.
  const std::string x = std::to_string(icons.first_x), y = std::to_string(icons.first_y);
  run_command({"xdotool", "mousemove", x, y});
  std::this_thread::sleep_for(800ms);
  const Shot hovered = screenshot(name() + "-hovered");
  run_command({"xdotool", "click", "1"});
  Shot clicked;
  EXPECT_TRUE(eventually(10s,
                         [&] {
                           clicked = screenshot(name() + "-clicked");
                           return share_same(hovered, clicked, icons.pixels) < 0.97;
                         }))
      << "the icon did not change when clicked at " << x << "," << y;
  // The click did not raise the desktop over the wallpaper.
  run_command({"xdotool", "mousemove", "0", "0"});
  std::this_thread::sleep_for(500ms);
  EXPECT_GT(share_covered(alone, screenshot(name() + "-after-click"), desktop().background), 0.85);
  EXPECT_TRUE(program->running());
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, IconsTest,
    testing::Combine(testing::ValuesIn(desktops),
                     testing::Values(Order::desktop_first, Order::wallpaper_first)),
    [](const auto& info) {
      return std::get<0>(info.param).name +
             (std::get<1>(info.param) == Order::desktop_first ? "DesktopFirst" : "WallpaperFirst");
    });

// A picture behind the icons cannot be told from them: the wallpaper keeps
// out of the way, stops drawing and says what to change, until a plain colour
// comes back.
TEST(IconsPictureTest, LxdePictureBackgroundKeepsTheDesktopWholeAndStopsTheWallpaper) {
  SampleSite site;
  ASSERT_TRUE(site.index().is_object()) << "the sample site did not start";
  UserFolders folders;
  ProgramBus bus;
  fs::create_directories(folders.root() / "Desktop");
  std::ofstream(folders.root() / "Desktop" / "notes.txt") << "some text\n";
  // A gradient: no colour covers enough of it to count as plain.
  GdkPixbuf* picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 256, 64);
  guchar* row = gdk_pixbuf_get_pixels(picture);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 256; ++x) {
      guchar* p = row + y * gdk_pixbuf_get_rowstride(picture) + x * 3;
      p[0] = guchar(x), p[1] = guchar(255 - x), p[2] = guchar(y * 4);
    }
  }
  const fs::path picture_file = folders.root() / "picture.png";
  ASSERT_TRUE(gdk_pixbuf_save(picture, picture_file.c_str(), "png", nullptr, nullptr));
  g_object_unref(picture);
  const fs::path config = folders.config() / "pcmanfm" / "default" / "desktop-items-0.conf";
  fs::create_directories(config.parent_path());
  std::ofstream(config) << "[*]\nwallpaper_mode=stretch\nwallpaper=" << picture_file.string()
                        << "\ndesktop_fg=#ffffff\ndesktop_shadow=#000000\n";
  DesktopProgram desktop(folders, desktops[1]);
  Shot alone, last;
  ASSERT_TRUE(eventually(30s, [&] {
    alone = screenshot("picture-alone");
    const bool settled = !alone.pixels.empty() && alone.pixels == last.pixels &&
                         alone.pixels.front() != alone.pixels.back();
    last = alone;
    if (!settled) std::this_thread::sleep_for(400ms);
    return settled;
  })) << "the desktop never showed its picture";

  save_choice(folders, site.index());
  Program program(folders);
  ASSERT_TRUE(eventually(30s, [&] { return bus.ready() || !program.running(); })) << program.log();
  ASSERT_TRUE(eventually(30s, [&] {
    const auto ok = bus.eval("wall-0", page_probe_ready);
    return ok && *ok == true;
  })) << program.log();
  EXPECT_TRUE(eventually(10s, [&] {
    const auto wall = bus.window("wall-0");
    return wall && (*wall)["visible"] == false && !page_drawing(bus, "wall-0");
  })) << bus.windows().dump();
  std::vector<std::pair<int, int>> everywhere;
  for (int y = 0; y < alone.height; y += 4) {
    for (int x = 0; x < alone.width; x += 4) everywhere.push_back({x, y});
  }
  EXPECT_GT(share_same(alone, screenshot("picture-with-wallpaper"), everywhere), 0.99);
  EXPECT_NE(program.log().find("plain solid colour"), std::string::npos) << program.log();
  EXPECT_TRUE(program.running());
}

// KWin's compositor, on or off at start, or switched while the wallpaper
// runs: with nemo's see-through desktop window that moves the wallpaper
// between two kinds of window (below the desktop window, or above it shaped
// around the icons), and no window of it ever loses a hint or asks for
// attention. The ctest entries start KWin with and without compositing.
std::optional<bool> kwin_compositing() {
  const auto reply = run_command({"dbus-send", "--session", "--print-reply", "--dest=org.kde.KWin",
                                  "/Compositor", "org.freedesktop.DBus.Properties.Get",
                                  "string:org.kde.kwin.Compositing", "string:active"});
  if (reply.status != 0) return std::nullopt;
  return reply.out.find("boolean true") != std::string::npos;
}

void switch_kwin_compositing(bool on) {
  run_command({"dbus-send", "--session", "--print-reply", "--dest=org.kde.KWin", "/Compositor",
               on ? "org.kde.kwin.Compositing.resume" : "org.kde.kwin.Compositing.suspend"});
}

TEST(WindowHints, KeptUnderKwinThroughCompositorSwitches) {
  if (!kwin_compositing()) GTEST_SKIP() << "needs KWin (run-x-session.sh --wm kwin)";
  SampleSite site;
  ASSERT_TRUE(site.index().is_object()) << "the sample site did not start";
  UserFolders folders;
  ProgramBus bus;
  fs::create_directories(folders.root() / "Desktop");
  std::ofstream(folders.root() / "Desktop" / "notes.txt") << "some text\n";
  const Desktop& nemo = desktops[4];
  nemo.set_colour(folders);
  DesktopProgram desktop(folders, nemo);
  save_choice(folders, site.index());
  Program program(folders);
  ASSERT_TRUE(eventually(30s, [&] {
    const auto ok = bus.eval("wall-0", page_probe_ready);
    return ok && *ok == true;
  })) << program.log();

  // Watched every 50 ms for a while: a state the window manager sets and
  // the program takes back must not stay.
  auto watch = [&](std::chrono::milliseconds span) {
    std::string seen;
    eventually(span, [&] {
      seen = hints_trouble(bus);
      return !seen.empty();
    });
    return seen;
  };
  auto shown = [&] {
    return eventually(20s, [&] {
      const auto wall = bus.window("wall-0");
      return wall && (*wall)["visible"] == true;
    });
  };
  const bool started_on = *kwin_compositing();
  EXPECT_TRUE(shown()) << bus.windows().dump();
  EXPECT_EQ(watch(6s), "") << "compositing " << (started_on ? "on" : "off");
  // Started without compositing (KWIN_COMPOSE=N), KWin refuses to start it.
  if (!started_on) return;
  for (const bool on : {false, true, false}) {
    const std::string before = bus.window("wall-0").value_or(Json{})["xid"].dump();
    switch_kwin_compositing(on);
    ASSERT_TRUE(eventually(10s, [&] { return kwin_compositing() == on; }));
    // The other method needs the other kind of window: made anew, never re-hinted.
    EXPECT_TRUE(eventually(20s,
                           [&] {
                             const auto wall = bus.window("wall-0");
                             return wall && (*wall)["xid"].dump() != before &&
                                    (*wall)["visible"] == true;
                           }))
        << "compositing " << on << "\n"
        << bus.windows().dump() << "\n"
        << folders.log_text() << program.log();
    EXPECT_EQ(watch(6s), "") << "compositing switched " << (on ? "on" : "off");
  }
  EXPECT_TRUE(program.running());
}

// GNOME (run-gnome-session.sh): on Wayland there are no layer surfaces, so
// the wallpaper is a desktop window of the session's X server either way,
// which GNOME Shell keeps under every window. The desktop-icons extension
// draws its icons in a see-through window above it (a Wayland window, or on
// X11 a desktop-type window with an alpha channel). The shell's plain-colour
// background must give way to the page everywhere but the top bar and the icons.
bool in_gnome() {
  const char* by = std::getenv("EG_SCREENSHOT_BY");
  return by && std::string(by) == "gnome-shell";
}

bool gnome_on_x11() { return std::getenv("WAYLAND_DISPLAY") == nullptr; }

// The screenshots' names tell the four sessions apart.
std::string gnome_shot(const std::string& label) {
  return "gnome-" + label + (gnome_on_x11() ? "-x11" : "") +
         (std::getenv("EG_GNOME_ICONS") ? "-icons" : "");
}

// The kind of window an ordinary program of this session makes.
const char* native_backend() { return gnome_on_x11() ? "x11" : "wayland"; }

GSubprocess* plain_window(const std::vector<std::string>& args, const char* backend) {
  GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE);
  g_subprocess_launcher_setenv(launcher, "GDK_BACKEND", backend, TRUE);
  std::vector<const char*> argv{EG_PLAIN_WINDOW};
  for (const auto& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  GSubprocess* process = g_subprocess_launcher_spawnv(launcher, argv.data(), nullptr);
  g_object_unref(launcher);
  return process;
}

void end(GSubprocess* process) {
  if (!process) return;
  g_subprocess_force_exit(process);
  g_subprocess_wait(process, nullptr, nullptr);
  g_object_unref(process);
}

// Rows holding a run of at least `width` light pixels: an ordinary GTK
// window's body, which no wallpaper page draws.
int light_rows(const Shot& shot, int width) {
  int rows = 0;
  for (int y = 0; y < shot.height; ++y) {
    int run = 0, longest = 0;
    for (int x = 0; x < shot.width; ++x) {
      const std::uint32_t p = shot.at(x, y);
      const bool light = (p >> 16 & 0xff) > 200 && (p >> 8 & 0xff) > 200 && (p & 0xff) > 200;
      run = light ? run + 1 : 0;
      longest = std::max(longest, run);
    }
    rows += longest >= width;
  }
  return rows;
}

// Of the pixels where the desktop alone shows `background`, the share that
// now shows the page's own dark ground (not a window's grey before it draws).
double share_page(const Shot& desktop, const Shot& now, std::uint32_t background) {
  if (desktop.pixels.size() != now.pixels.size() || desktop.pixels.empty()) return 0;
  std::size_t background_pixels = 0, page = 0;
  for (std::size_t i = 0; i < desktop.pixels.size(); ++i) {
    if (desktop.pixels[i] != background) continue;
    ++background_pixels;
    const std::uint32_t p = now.pixels[i];
    page += (p >> 16 & 0xff) < 40 && (p >> 8 & 0xff) < 40 && (p & 0xff) < 48;
  }
  return background_pixels ? double(page) / double(background_pixels) : 0;
}

// The icons the desktop-icons extension drew below the top bar.
Icons desktop_icons(const Shot& shot) {
  Icons icons = icons_of(shot, plain_colour);
  std::erase_if(icons.pixels, [](const auto& at) { return at.second < 40; });
  return icons;
}

class GnomeTest : public SampleSiteSuite<> {
 protected:
  void SetUp() override {
    if (!in_gnome()) GTEST_SKIP() << "needs run-gnome-session.sh";
    ASSERT_TRUE(site_->index().is_object()) << "the sample site did not start";
  }

  // The session alone, once it has settled (the icons appear a moment after the shell).
  Shot settled(const std::string& label) {
    Shot last, now;
    eventually(30s, [&] {
      now = screenshot(gnome_shot(label));
      const bool same = !now.pixels.empty() && now.pixels == last.pixels;
      last = now;
      if (!same) std::this_thread::sleep_for(500ms);
      return same;
    });
    return now;
  }

  std::unique_ptr<Program> start_wallpaper() {
    save_choice(folders_, site_->index());
    auto program = std::make_unique<Program>(folders_);
    EXPECT_TRUE(eventually(30s, [&] {
      const auto ok = bus_.eval("wall-0", page_probe_ready);
      return ok && *ok == true;
    })) << program->log();
    return program;
  }

  UserFolders folders_;
  ProgramBus bus_;
};

TEST_F(GnomeTest, WallpaperShowsUnderWindowsAndAroundTheIcons) {
  const bool with_icons = std::getenv("EG_GNOME_ICONS") != nullptr;
  Shot alone = settled("alone");
  if (with_icons) {
    // The extension's own process draws the icons a while after the shell starts.
    ASSERT_TRUE(eventually(60s, [&] {
      alone = settled("alone");
      return desktop_icons(alone).pixels.size() > 200;
    })) << "the desktop-icons extension drew no icons";
  }
  const Icons icons = desktop_icons(alone);
  auto program = start_wallpaper();
  Shot shown;
  EXPECT_TRUE(eventually(20s,
                         [&] {
                           shown = screenshot(gnome_shot("with-wallpaper"));
                           return share_page(alone, shown, plain_colour) > 0.6;
                         }))
      << "page shown on the background: " << share_page(alone, shown, plain_colour) << "\n"
      << program->log();
  // The top bar is the shell's, above everything; the icons stay as they were.
  std::vector<std::pair<int, int>> top_bar;
  for (int x = 0; x < alone.width; x += 2) top_bar.push_back({x, 4});
  EXPECT_GT(share_same(alone, shown, top_bar), 0.95);
  if (with_icons) {
    // Labels and shadows blend with what is below them; the icons themselves do not.
    EXPECT_GT(share_same(alone, shown, icons.pixels), 0.6)
        << "icon pixels kept: " << share_same(alone, shown, icons.pixels);
  }
  EXPECT_EQ(hints_trouble(bus_), "");

  // An ordinary window (400 x 300) shows above the wallpaper.
  GSubprocess* window = plain_window({"a window"}, native_backend());
  Shot with_window;
  EXPECT_TRUE(eventually(20s,
                         [&] {
                           with_window = screenshot(gnome_shot("window-over-wallpaper"));
                           return light_rows(with_window, 350) > 250;
                         }))
      << "rows of the window: " << light_rows(with_window, 350);
  end(window);
  EXPECT_EQ(hints_trouble(bus_), "");
  EXPECT_TRUE(program->running());
}

// What a client can see of GNOME's windows: the session's X server lists
// its own windows and which one is active, so an X11 game in full screen
// pauses the wallpaper. On Wayland, Wayland windows are not listed anywhere a
// client may read, so a Wayland program in full screen does not.
TEST_F(GnomeTest, FullScreenX11ProgramPausesAndAWaylandOneIsNotSeen) {
  auto program = start_wallpaper();
  auto pauses = [&] { return page_probe(bus_, "wall-0")["pauses"]; };
  GSubprocess* game = plain_window({"a game", "--fullscreen"}, "x11");
  EXPECT_TRUE(eventually(10s, [&] { return pauses() == Json::array({true}); })) << pauses();
  end(game);
  EXPECT_TRUE(eventually(10s, [&] { return pauses() == Json::array({true, false}); })) << pauses();

  if (!gnome_on_x11()) {
    GSubprocess* video = plain_window({"a video", "--fullscreen"}, "wayland");
    std::this_thread::sleep_for(6s);
    EXPECT_EQ(pauses(), Json::array({true, false})) << "a Wayland window was seen";
    end(video);
  }
  EXPECT_TRUE(program->running());
}

// GNOME Shell's lock screen answers under its own name on the session bus
// (org.freedesktop.ScreenSaver is not GNOME's); locking pauses, unlocking plays.
TEST_F(GnomeTest, LockScreenPausesUntilUnlocked) {
  const auto shield = [](const std::string& method, std::vector<std::string> args = {}) {
    std::vector<std::string> argv{"gdbus",
                                  "call",
                                  "--session",
                                  "-d",
                                  "org.gnome.Shell.ScreenShield",
                                  "-o",
                                  "/org/gnome/ScreenSaver",
                                  "-m",
                                  "org.gnome.ScreenSaver." + method};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_command(argv);
  };
  if (shield("GetActive").status != 0) {
    GTEST_SKIP() << "the shell offers no lock screen here (it needs /run/systemd/seats)";
  }
  auto program = start_wallpaper();
  auto pauses = [&] { return page_probe(bus_, "wall-0")["pauses"]; };
  ASSERT_EQ(shield("Lock").status, 0);
  EXPECT_TRUE(eventually(10s, [&] { return pauses() == Json::array({true}); })) << pauses();
  ASSERT_EQ(shield("SetActive", {"false"}).status, 0);
  EXPECT_TRUE(eventually(10s, [&] { return pauses() == Json::array({true, false}); })) << pauses();
  EXPECT_TRUE(program->running());
}

// Plasma's file icons: light pixels at the top left, where ~/Desktop's files show.
bool plasma_icons_shown(const Shot& shot) {
  int light = 0;
  for (int y = 0; y < std::min(shot.height, 100); ++y) {
    for (int x = 0; x < std::min(shot.width, 330); ++x) {
      const std::uint32_t p = shot.at(x, y);
      light += (p >> 16 & 0xff) > 200 && (p >> 8 & 0xff) > 200 && (p & 0xff) > 200;
    }
  }
  return light > 300;
}

// Plasma's desktop fills in for a while after its process is up; its file
// icons come last. Settled: icons shown and two pictures in a row the same.
bool plasma_settled(Shot& shot, const std::string& name) {
  Shot last;
  return eventually(90s, [&] {
    shot = screenshot(name);
    const bool settled = plasma_icons_shown(shot) && shot.pixels == last.pixels;
    last = shot;
    if (!settled) std::this_thread::sleep_for(1s);
    return settled;
  });
}

// KDE Plasma on Wayland (run-plasma-session.sh): KWin would stack the
// wallpaper's background layer surface above Plasma's desktop window and hide
// its icons. The program stands aside instead, and says why once.
TEST(Plasma, WaylandKeepsPlasmasIconsVisibleAndTellsOnce) {
  const char* by = std::getenv("EG_SCREENSHOT_BY");
  if (!by || std::string(by) != "kwin") GTEST_SKIP() << "needs run-plasma-session.sh";
  SampleSite site;
  ASSERT_TRUE(site.index().is_object()) << "the sample site did not start";
  UserFolders folders;
  ProgramBus bus;
  Shot alone;
  ASSERT_TRUE(plasma_settled(alone, "plasma-wayland-alone"))
      << "no settled picture of Plasma with its icons";
  save_choice(folders, site.index());
  Program program(folders, {{"GDK_BACKEND", ""}});
  ASSERT_TRUE(eventually(30s, [&] {
    const auto ok = bus.eval("wall-0", page_probe_ready);
    return ok && *ok == true;
  })) << program.log();
  std::this_thread::sleep_for(3s);
  const auto wall = bus.window("wall-0");
  ASSERT_TRUE(wall);
  EXPECT_EQ((*wall)["visible"], false);
  // The desktop with its icons looks as before (the notice pops up at the
  // bottom right, over the panel's corner).
  std::vector<std::pair<int, int>> desktop;
  for (int y = 0; y < alone.height - 60; y += 2) {
    for (int x = 0; x < alone.width - 380; x += 2) desktop.push_back({x, y});
  }
  EXPECT_GT(share_same(alone, screenshot("plasma-wayland-with-program"), desktop), 0.97);
  const std::string log = program.log();
  const auto told = log.find("KDE Plasma draws");
  EXPECT_NE(told, std::string::npos) << log;
  EXPECT_EQ(log.find("KDE Plasma draws", told + 1), std::string::npos) << "told twice";
  EXPECT_TRUE(program.running());
}

// Our Plasma wallpaper plugin, installed into the session's own data folder
// and chosen as a user would, through plasmashell's scripting call.
CommandOutput plasma_script(const std::string& script) {
  return run_command({"gdbus", "call", "--session", "-d", "org.kde.plasmashell", "-o",
                      "/PlasmaShell", "-m", "org.kde.PlasmaShell.evaluateScript", script});
}

bool choose_plasma_plugin() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (!data) return false;
  const fs::path folder = fs::path(data) / "plasma" / "wallpapers";
  std::error_code ec;
  fs::create_directories(folder, ec);
  fs::copy(EG_PLASMA_WALLPAPER, folder / "app.emberglow.wallpaper",
           fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
  if (ec) return false;
  return plasma_script(
             "var ds = desktops(); for (var i = 0; i < ds.length; ++i) "
             "ds[i].wallpaperPlugin = 'app.emberglow.wallpaper';")
             .status == 0;
}

// plasmashell's process and the web page process below it (the zygote's child).
int plasmashell_pid() {
  const auto out = run_command(
      {"gdbus", "call", "--session", "-d", "org.freedesktop.DBus", "-o", "/org/freedesktop/DBus",
       "-m", "org.freedesktop.DBus.GetConnectionUnixProcessID", "org.kde.plasmashell"});
  const auto at = out.out.find("uint32 ");
  return at == std::string::npos ? 0 : std::atoi(out.out.c_str() + at + 7);
}

int page_process_below(int ancestor) {
  const auto parent_of = [](int pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return close == std::string::npos ? 0 : std::atoi(stat.c_str() + close + 4);
  };
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const int pid = std::atoi(entry.path().filename().c_str());
    if (pid <= 0) continue;
    if (read_file(entry.path() / "cmdline").find("--type=renderer") == std::string::npos) continue;
    for (int up = parent_of(pid); up > 1; up = parent_of(up)) {
      if (up == ancestor) return pid;
    }
  }
  return 0;
}

// The open middle of the desktop: right of the icons, above the panel.
std::vector<std::pair<int, int>> plasma_middle(const Shot& shot) {
  std::vector<std::pair<int, int>> at;
  for (int y = 150; y < shot.height - 150; y += 3) {
    for (int x = 400; x < shot.width - 100; x += 3) at.push_back({x, y});
  }
  return at;
}

double share_dark(const Shot& shot, const std::vector<std::pair<int, int>>& at) {
  if (at.empty() || shot.pixels.empty()) return 0;
  std::size_t dark = 0;
  for (auto [x, y] : at) {
    const std::uint32_t p = shot.at(x, y);
    dark += (p >> 16 & 0xff) < 70 && (p >> 8 & 0xff) < 70 && (p & 0xff) < 70;
  }
  return double(dark) / double(at.size());
}

// What the plugin was told and what it said, for a failure's message.
std::string plasma_plugin_story() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const char* work = std::getenv("EG_WORK");
  std::string story =
      config ? read_file(fs::path(config) / "plasma-org.kde.plasma.desktop-appletsrc") : "";
  std::istringstream log(work ? read_file(fs::path(work) / "plasmashell.log") : "");
  for (std::string line; std::getline(log, line);) {
    if (line.find("emberglow") != std::string::npos) story += line + "\n";
  }
  return story;
}

// Data the plugin's page could not read once the program had said where they are.
bool plasma_page_read_faults() {
  std::istringstream story(plasma_plugin_story());
  for (std::string line; std::getline(story, line);) {
    if (line.find("wall_data:") != std::string::npos &&
        line.find("no data folder") == std::string::npos) {
      return true;
    }
  }
  return false;
}

// The page plays: dark on most of the middle and moving between two pictures.
bool plasma_page_plays(const std::string& name) {
  const Shot a = screenshot(name + "-a");
  std::this_thread::sleep_for(1500ms);
  const Shot b = screenshot(name + "-b");
  const auto middle = plasma_middle(b);
  return share_dark(a, middle) > 0.5 && share_dark(b, middle) > 0.5 &&
         share_same(a, b, middle) < 0.995;
}

bool plasma_page_still(const std::string& name) {
  const Shot a = screenshot(name + "-a");
  std::this_thread::sleep_for(1500ms);
  const Shot b = screenshot(name + "-b");
  const auto middle = plasma_middle(b);
  return share_dark(b, middle) > 0.5 && share_same(a, b, middle) > 0.998;
}

// With our plugin chosen, Plasma draws the page in its own desktop window,
// under its icons and panel; the program keeps its own window unmapped and
// drives the plugin: its pause stops the page's frames, a killed web process
// leaves plasmashell running and the page comes back, and the user leaving
// the plugin and picking it again is followed both ways.
TEST(PlasmaPlugin, DrawsThePageUnderPlasmasIconsFollowsThePauseAndOutlivesItsWebProcess) {
  SampleSite site;
  ASSERT_TRUE(site.index().is_object()) << "the sample site did not start";
  UserFolders folders;
  ProgramBus bus;
  Shot alone;
  ASSERT_TRUE(plasma_settled(alone, "plasma-plugin-alone")) << "no settled picture of Plasma";
  const int shell = plasmashell_pid();
  ASSERT_GT(shell, 0);
  ASSERT_TRUE(choose_plasma_plugin());

  save_choice(folders, site.index());
  Program program(folders, {{"GDK_BACKEND", ""}});
  ASSERT_TRUE(eventually(60s, [&] { return plasma_page_plays("plasma-plugin-plays"); }))
      << program.log() << plasma_plugin_story();
  const Shot shown = screenshot("plasma-plugin-shown");
  EXPECT_LT(share_same(alone, shown, plasma_middle(shown)), 0.2) << "Plasma's own wallpaper shows";
  EXPECT_TRUE(plasma_icons_shown(shown)) << "Plasma's icons are gone";
  // The panel (the bottom rows) stays on top: the page does not draw there.
  std::vector<std::pair<int, int>> panel;
  for (int y = shown.height - 30; y < shown.height; ++y) {
    for (int x = 0; x < shown.width; x += 2) panel.push_back({x, y});
  }
  EXPECT_LT(share_dark(shown, panel), 0.5) << "the page covers Plasma's panel";
  const auto wall = bus.window("wall-0");
  ASSERT_TRUE(wall);
  EXPECT_EQ((*wall)["visible"], false) << "the program's own window shows too";
  EXPECT_NE(folders.log_text().find("wallpaper plugin draws"), std::string::npos)
      << folders.log_text();
  EXPECT_FALSE(plasma_page_read_faults()) << plasma_plugin_story();

  ASSERT_TRUE(eventually(30s, [&] { return bus.tray_menu().size() == 6; }));
  ASSERT_TRUE(bus.click_tray("Pause wallpaper"));
  EXPECT_TRUE(eventually(20s, [&] { return plasma_page_still("plasma-plugin-paused"); }));
  ASSERT_TRUE(bus.click_tray("Resume wallpaper"));
  EXPECT_TRUE(eventually(20s, [&] { return plasma_page_plays("plasma-plugin-resumed"); }));

  const int page = page_process_below(shell);
  ASSERT_GT(page, 0) << "no web page process under plasmashell";
  ASSERT_EQ(kill(page, SIGKILL), 0);
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(plasmashell_pid(), shell) << "plasmashell went with the page";
  EXPECT_TRUE(eventually(60s, [&] {
    const int again = page_process_below(shell);
    return again > 0 && again != page && plasma_page_plays("plasma-plugin-back");
  })) << "the page did not come back";

  // The user leaves the plugin while the program runs, then picks it again:
  // the program notices each change by itself and hands the drawing over.
  ASSERT_EQ(plasma_script("var ds = desktops(); for (var i = 0; i < ds.length; ++i) "
                          "ds[i].wallpaperPlugin = 'org.kde.image';")
                .status,
            0);
  EXPECT_TRUE(eventually(30s, [&] {
    return folders.log_text().find("wall-0 left the desktop") != std::string::npos;
  })) << folders.log_text();
  if (std::string_view(std::getenv("EG_X11") ? std::getenv("EG_X11") : "") == "1") {
    EXPECT_TRUE(eventually(30s, [&] {
      const auto own = bus.window("wall-0");
      return own && (*own)["visible"] == true;
    })) << "the program's own window did not take over";
  }
  ASSERT_TRUE(choose_plasma_plugin());
  EXPECT_TRUE(eventually(60s,
                         [&] {
                           const auto own = bus.window("wall-0");
                           return own && (*own)["visible"] == false &&
                                  plasma_page_plays("plasma-plugin-again");
                         }))
      << folders.log_text() << plasma_plugin_story();
  EXPECT_TRUE(program.running());
}

// On Cinnamon the user learns once what keeps nemo's icons when nemo starts
// after the wallpaper, unless nemo's ignore list already names the program.
TEST(CinnamonNotice, GivenUntilNemosIgnoreListNamesTheWallpaper) {
  SampleSite site;
  ASSERT_TRUE(site.index().is_object()) << "the sample site did not start";
  const std::pair<const char*, bool> cases[] = {
      {"", true},
      {"[org/nemo/desktop]\nignored-desktop-handlers=['conky', 'EmberGlow']\n", false},
  };
  for (const auto& [settings, told] : cases) {
    UserFolders folders;
    ProgramBus bus;
    const fs::path keyfile = folders.config() / "glib-2.0" / "settings" / "keyfile";
    fs::create_directories(keyfile.parent_path());
    std::ofstream(keyfile) << settings;
    save_choice(folders, site.index());
    Program program(folders,
                    {{"XDG_CURRENT_DESKTOP", "X-Cinnamon"}, {"GSETTINGS_BACKEND", "keyfile"}});
    ASSERT_TRUE(eventually(30s, [&] {
      const auto ok = bus.eval("wall-0", page_probe_ready);
      return ok && *ok == true;
    })) << program.log();
    const std::string log = program.log();
    const auto first = log.find("ignored-desktop-handlers");
    EXPECT_EQ(first != std::string::npos, told) << settings << log;
    if (told) {
      EXPECT_EQ(log.find("ignored-desktop-handlers", first + 1), std::string::npos) << "told twice";
    }
  }
}

}  // namespace
}  // namespace eg::test
