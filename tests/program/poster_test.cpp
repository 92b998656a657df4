// The first frames of a wallpaper on one X screen: dark from the moment a
// window is mapped, the poster of the last session at once, the live page
// after it, and new posters written on pause and at the end.
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

#include "program_fixture.h"
#include "site_suite.h"

namespace eg::test {
namespace {

namespace fs = std::filesystem;

// A colour no page pixel has, so a poster is told apart from the page.
constexpr guchar poster_rgb[3] = {200, 40, 120};

struct Look {
  double light = 0;   // share of near-white or toolkit-grey pixels
  double poster = 0;  // share of the test poster's colour
};

const std::vector<PixelTest> look_tests = {
    [](int r, int g, int b) { return r > 150 && g > 150 && b > 150; },
    [](int r, int g, int b) {
      return std::abs(r - poster_rgb[0]) < 12 && std::abs(g - poster_rgb[1]) < 12 &&
             std::abs(b - poster_rgb[2]) < 12;
    },
};

std::optional<Look> look_of(const std::optional<std::vector<double>>& shares) {
  if (!shares) return std::nullopt;
  return Look{(*shares)[0], (*shares)[1]};
}

std::optional<Look> look_now() { return look_of(screen_shares(look_tests)); }

std::optional<Look> look_of_file(const fs::path& file) {
  return look_of(file_shares(file, look_tests));
}

bool write_png(const fs::path& file, int width, int height) {
  GdkPixbuf* picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  gdk_pixbuf_fill(picture, guint32(poster_rgb[0]) << 24 | guint32(poster_rgb[1]) << 16 |
                               guint32(poster_rgb[2]) << 8 | 0xff);
  fs::create_directories(file.parent_path());
  const bool saved = gdk_pixbuf_save(picture, file.c_str(), "png", nullptr, nullptr);
  g_object_unref(picture);
  return saved;
}

struct Frame {
  std::chrono::steady_clock::time_point at;
  Look look;
};

class PosterTest : public SampleSiteSuite<> {
 protected:
  void SetUp() override {
    SampleSiteSuite<>::SetUp();
    save_choice(folders_, site_->index());
    const auto monitors = x_monitors();
    ASSERT_FALSE(monitors.empty());
    screen_ = monitors[0];
  }

  fs::path poster_file() const {
    return folders_.cache() / "app.emberglow.desktop" / "posters" /
           (std::to_string(screen_.width) + "x" + std::to_string(screen_.height) + ".png");
  }

  // Screenshots from the program's start until the wallpaper page draws (and
  // a little longer), as fast as they come. The bus is asked on a thread of
  // its own: its answers must not leave gaps between the screenshots.
  std::vector<Frame> watch_start(std::unique_ptr<Program>& program) {
    std::vector<Frame> frames;
    program = std::make_unique<Program>(folders_, std::map<std::string, std::string>{},
                                        std::vector<std::string>{"--autostart"});
    std::atomic<bool> drawn = false, stop = false;
    std::thread asking([&] {
      while (!stop && !drawn) {
        drawn = bus_.ready() && page_drawing(bus_, "wall-0");
        std::this_thread::sleep_for(100ms);
      }
    });
    const auto start = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> drawn_at;
    while (std::chrono::steady_clock::now() - start < 40s) {
      if (auto look = look_now()) frames.push_back({std::chrono::steady_clock::now(), *look});
      if (drawn && !drawn_at) drawn_at = std::chrono::steady_clock::now();
      if (drawn_at && std::chrono::steady_clock::now() - *drawn_at > 1500ms) break;
    }
    stop = true;
    asking.join();
    EXPECT_TRUE(drawn_at) << program->log();
    return frames;
  }

  static void expect_never_light(const std::vector<Frame>& frames) {
    for (std::size_t n = 0; n < frames.size(); ++n)
      ASSERT_LT(frames[n].look.light, 0.2) << "frame " << n << " of " << frames.size();
  }

  UserFolders folders_;
  ProgramBus bus_;
  XGeometry screen_;
};

TEST_F(PosterTest, APosterShowsAtOnceThenThePageAndTheEndKeepsANewOne) {
  ASSERT_TRUE(write_png(poster_file(), screen_.width, screen_.height));
  std::unique_ptr<Program> program;
  const auto frames = watch_start(program);
  ASSERT_FALSE(frames.empty());
  expect_never_light(frames);
  // The screen before the window has none of the poster; the first frame that
  // shows the window shows the poster, not an empty dark window.
  const auto shown = std::find_if(frames.begin(), frames.end(),
                                  [](const Frame& f) { return f.look.poster > 0.05; });
  ASSERT_NE(shown, frames.end()) << "the poster never showed";
  EXPECT_GT(shown->look.poster, 0.9) << "the window showed without its poster first";
  if (shown != frames.begin()) {
    const auto before = std::prev(shown);
    EXPECT_LT(shown->at - before->at, 200ms) << "no frame near the mapping";
  }
  // The live page replaces it.
  EXPECT_LT(frames.back().look.poster, 0.01);

  // Quitting keeps the picture of the page as it is now.
  const auto written = fs::last_write_time(poster_file());
  ASSERT_TRUE(bus_.click_tray("Quit EMBERGLOW"));
  EXPECT_EQ(program->wait_exit(10s), 0);
  EXPECT_GT(fs::last_write_time(poster_file()), written);
  const auto kept = look_of_file(poster_file());
  ASSERT_TRUE(kept);
  EXPECT_LT(kept->poster, 0.01) << "the poster is not a picture of the page";
  EXPECT_EQ(folders_.log_text().find("error"), std::string::npos) << folders_.log_text();
}

TEST_F(PosterTest, PausingKeepsAPictureOfThePage) {
  auto program = std::make_unique<Program>(folders_, std::map<std::string, std::string>{},
                                           std::vector<std::string>{"--autostart"});
  ASSERT_TRUE(eventually(30s, [&] { return bus_.ready() && page_drawing(bus_, "wall-0"); }))
      << program->log();
  ASSERT_TRUE(eventually(10s, [&] { return bus_.tray_menu().size() == 6; }));
  ASSERT_TRUE(bus_.click_tray("Pause wallpaper"));
  ASSERT_TRUE(eventually(10s, [&] { return fs::exists(poster_file()); })) << program->log();
  std::optional<Look> kept;
  ASSERT_TRUE(eventually(5s, [&] { return (kept = look_of_file(poster_file())).has_value(); }));
  // The page's dark picture with its points: neither empty nor light.
  EXPECT_LT(kept->light, 0.2);
  GdkPixbuf* image = gdk_pixbuf_new_from_file(poster_file().c_str(), nullptr);
  ASSERT_TRUE(image);
  EXPECT_EQ(gdk_pixbuf_get_width(image), screen_.width);
  EXPECT_EQ(gdk_pixbuf_get_height(image), screen_.height);
  g_object_unref(image);
}

// Without a poster, or with one that cannot be this screen's: the dark
// background until the page draws, and nothing to report.
TEST_F(PosterTest, NoDamagedOrForeignPosterLeavesTheDarkBackground) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> plant;
  };
  const int width = screen_.width, height = screen_.height;
  const std::vector<Case> cases = {
      {"none", [](const fs::path&) {}},
      {"damaged",
       [](const fs::path& file) {
         fs::create_directories(file.parent_path());
         std::ofstream(file, std::ios::binary) << "\x89PNG\r\n\x1a\n not a picture";
       }},
      {"another size",
       [width, height](const fs::path& file) { write_png(file, width / 2, height / 2); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(poster_file());
    c.plant(poster_file());
    std::unique_ptr<Program> program;
    const auto frames = watch_start(program);
    expect_never_light(frames);
    for (const auto& frame : frames) ASSERT_LT(frame.look.poster, 0.01);
    EXPECT_EQ(folders_.log_text().find("error"), std::string::npos) << folders_.log_text();
    // The session's end (a SIGTERM) keeps a picture of the page in its place.
    ASSERT_EQ(kill(program->pid(), SIGTERM), 0);
    ASSERT_TRUE(program->wait_exit(10s));
    const auto kept = look_of_file(poster_file());
    ASSERT_TRUE(kept);
    EXPECT_LT(kept->poster, 0.01);
    program.reset();
  }
}

}  // namespace
}  // namespace eg::test
