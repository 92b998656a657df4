// The real program on a headless wlroots compositor (sway) with two outputs:
// one background layer surface per output, ordinary windows above it, the
// full-screen pause from the compositor's window list, and a new output.
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "program_fixture.h"
#include "site_suite.h"

namespace eg::test {
namespace {

// What share of a screenshot's pixels passes a colour test.
struct Shares {
  double bare = 0;   // the compositor's own grey
  double ink = 0;    // the page's background
  double light = 0;  // an ordinary GTK window
};

// `moment` names the screenshot kept among the artifacts.
std::optional<Shares> output_shares(const std::string& output, const std::string& moment) {
  const auto file = artifact_dir() / ("wayland-" + moment + "-" + output + ".png");
  if (run_command({"grim", "-o", output, file.string()}).status != 0) return std::nullopt;
  GdkPixbuf* shot = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
  if (!shot) return std::nullopt;
  const int width = gdk_pixbuf_get_width(shot), height = gdk_pixbuf_get_height(shot);
  const int stride = gdk_pixbuf_get_rowstride(shot), channels = gdk_pixbuf_get_n_channels(shot);
  const guchar* pixels = gdk_pixbuf_read_pixels(shot);
  Shares shares;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const guchar* p = pixels + y * stride + x * channels;
      if (std::abs(p[0] - 0x40) <= 6 && std::abs(p[1] - 0x40) <= 6 && std::abs(p[2] - 0x40) <= 6) {
        shares.bare += 1;
      }
      if (p[0] < 24 && p[1] < 28 && p[2] < 36) shares.ink += 1;
      if (p[0] > 200 && p[1] > 200 && p[2] > 200) shares.light += 1;
    }
  }
  g_object_unref(shot);
  const double all = double(width) * height;
  return Shares{shares.bare / all, shares.ink / all, shares.light / all};
}

int swaymsg(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"swaymsg"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_command(argv).status;
}

class WaylandTest : public SampleSiteSuite<> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(site_->index().is_object()) << "the sample site did not start";
  }

  std::unique_ptr<Program> start_with_choice() {
    save_choice(folders_, site_->index());
    // The program picks Wayland itself: no X display and no backend forced.
    auto program = std::make_unique<Program>(
        folders_, std::map<std::string, std::string>{{"GDK_BACKEND", ""}, {"DISPLAY", ""}});
    EXPECT_TRUE(eventually(30s, [&] { return bus_.ready() || !program->running(); }))
        << program->log();
    return program;
  }

  std::vector<std::string> wall_labels() { return wall_labels_of(bus_); }

  bool walls_drawing(const std::vector<std::string>& labels) {
    return eventually(40s, [&] {
      for (const auto& label : labels) {
        const auto ok = bus_.eval(label, page_probe_ready);
        if (!ok || *ok != true || !page_drawing(bus_, label)) return false;
      }
      return true;
    });
  }

  Json pauses(const std::string& label) { return page_probe(bus_, label)["pauses"]; }

  UserFolders folders_;
  ProgramBus bus_;
};

struct Window {
  explicit Window(const char* title) {
    process = g_subprocess_new(G_SUBPROCESS_FLAGS_NONE, nullptr, EG_PLAIN_WINDOW, title, nullptr);
  }
  ~Window() {
    if (!process) return;
    g_subprocess_force_exit(process);
    g_subprocess_wait(process, nullptr, nullptr);
    g_object_unref(process);
  }
  GSubprocess* process = nullptr;
};

bool window_mapped(const std::string& title) {
  return run_command({"swaymsg", "-t", "get_tree"}).out.find("\"" + title + "\"") !=
         std::string::npos;
}

TEST_F(WaylandTest, EachOutputGetsABackgroundLayerSurfaceBelowOrdinaryWindows) {
  auto program = start_with_choice();
  ASSERT_TRUE(eventually(20s, [&] { return wall_labels().size() == 2; })) << program->log();
  ASSERT_TRUE(walls_drawing({"wall-0", "wall-1"})) << program->log();
  for (const char* output : {"HEADLESS-1", "HEADLESS-2"}) {
    const auto shares = output_shares(output, "wallpaper");
    ASSERT_TRUE(shares) << output;
    EXPECT_LT(shares->bare, 0.001) << output << ": the compositor's background shows";
    EXPECT_GT(shares->ink, 0.5) << output << ": the page does not fill the output";
  }

  // sway tiles a new window over the whole focused output: it must hide the wallpaper.
  Window editor("an editor");
  ASSERT_TRUE(editor.process);
  ASSERT_TRUE(eventually(10s, [] { return window_mapped("an editor"); }));
  EXPECT_TRUE(eventually(5s, [&] {
    const auto one = output_shares("HEADLESS-1", "window");
    const auto two = output_shares("HEADLESS-2", "window");
    return one && two && std::max(one->light, two->light) > 0.9;
  })) << "the ordinary window is not above the wallpaper";
}

TEST_F(WaylandTest, FullScreenWindowPausesEveryPageUntilItLeaves) {
  auto program = start_with_choice();
  ASSERT_TRUE(eventually(20s, [&] { return wall_labels().size() == 2; })) << program->log();
  ASSERT_TRUE(walls_drawing({"wall-0", "wall-1"})) << program->log();

  Window game("a game");
  ASSERT_TRUE(eventually(10s, [] { return window_mapped("a game"); }));
  // Tiled and focused, but not full screen: the wallpaper plays on.
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(pauses("wall-0"), Json::array());

  ASSERT_EQ(swaymsg({"[title=\"a game\"]", "fullscreen", "enable"}), 0);
  EXPECT_TRUE(eventually(8s, [&] {
    return pauses("wall-0") == Json::array({true}) && pauses("wall-1") == Json::array({true});
  })) << pauses("wall-0");
  ASSERT_EQ(swaymsg({"[title=\"a game\"]", "fullscreen", "disable"}), 0);
  EXPECT_TRUE(eventually(8s, [&] {
    return pauses("wall-0") == Json::array({true, false}) &&
           pauses("wall-1") == Json::array({true, false});
  })) << pauses("wall-0");
}

// sway never tells a window maximised (its tiles are not), but a full-screen
// window that loses the focus to the other output still fills its own: the
// cover rule per output, which also holds for maximised windows.
TEST_F(WaylandTest, FullScreenWindowOnOneOutputPausesThatPageOnlyOnceUnfocused) {
  auto program = start_with_choice();
  ASSERT_TRUE(eventually(20s, [&] { return wall_labels().size() == 2; })) << program->log();
  ASSERT_TRUE(walls_drawing({"wall-0", "wall-1"})) << program->log();

  ASSERT_EQ(swaymsg({"focus", "output", "HEADLESS-1"}), 0);
  Window video("a video");
  ASSERT_TRUE(eventually(10s, [] { return window_mapped("a video"); }));
  ASSERT_EQ(swaymsg({"[title=\"a video\"]", "fullscreen", "enable"}), 0);
  // Focused and full screen: every page.
  EXPECT_TRUE(eventually(8s,
                         [&] {
                           return pauses("wall-0") == Json::array({true}) &&
                                  pauses("wall-1") == Json::array({true});
                         }))
      << pauses("wall-0") << pauses("wall-1");

  // The focus moves to the other output: only the page under the video stays still.
  ASSERT_EQ(swaymsg({"focus", "output", "HEADLESS-2"}), 0);
  EXPECT_TRUE(eventually(8s, [&] {
    return pauses("wall-1") == Json::array({true, false});
  })) << pauses("wall-1");
  EXPECT_EQ(pauses("wall-0"), Json::array({true}));
  EXPECT_TRUE(eventually(10s, [&] { return page_drawing(bus_, "wall-1"); }))
      << "the uncovered page does not draw";
  const auto menu = bus_.tray_menu();
  EXPECT_EQ(menu[2]["label"], "Paused: monitor covered by windows") << menu.dump();

  // Out of full screen, the window is a plain tile again: its page plays.
  ASSERT_EQ(swaymsg({"[title=\"a video\"]", "fullscreen", "disable"}), 0);
  EXPECT_TRUE(eventually(8s, [&] {
    return pauses("wall-0") == Json::array({true, false});
  })) << pauses("wall-0");
  EXPECT_EQ(pauses("wall-1"), Json::array({true, false}));
}

// sway 1.7 keeps a disabled output's global and cannot unplug a headless one,
// so the set is seen to follow the outputs as one is added.
TEST_F(WaylandTest, NewOutputGetsItsOwnSurface) {
  auto program = start_with_choice();
  ASSERT_TRUE(eventually(20s, [&] { return wall_labels().size() == 2; })) << program->log();
  ASSERT_EQ(swaymsg({"create_output"}), 0);
  const auto outputs = Json::parse(run_command({"swaymsg", "-r", "-t", "get_outputs"}).out);
  ASSERT_EQ(outputs.size(), 3u);
  const std::string added = outputs.back()["name"];
  EXPECT_TRUE(eventually(10s, [&] { return wall_labels().size() == 3; })) << bus_.windows().dump();
  ASSERT_TRUE(walls_drawing({"wall-0", "wall-1", "wall-2"})) << program->log();
  const auto shares = output_shares(added, "added");
  ASSERT_TRUE(shares) << added;
  EXPECT_LT(shares->bare, 0.001) << added;
  EXPECT_GT(shares->ink, 0.5) << added;
}

}  // namespace
}  // namespace eg::test
