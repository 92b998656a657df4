// The Debian package as a user meets it: installed with dpkg, the program from
// /usr/bin shows its tray and settings window, writes a login entry that
// survives an upgrade, and removing the package takes every installed file but
// leaves the user's own.
// run-package-test.sh builds the package and passes it in EMBERGLOW_DEB.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "program_fixture.h"

namespace eg::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

// What dpkg installed for the package: its files and links, without folders
// that other packages share (/usr, /usr/share, …).
std::vector<fs::path> installed_files() {
  std::vector<fs::path> out;
  for (const auto& line : lines(run_command({"dpkg", "-L", "emberglow"}).out)) {
    const fs::path path = line;
    if (fs::is_symlink(path) || !fs::is_directory(path)) out.push_back(path);
  }
  return out;
}

// The settings window: a visible X window of the program's class.
std::optional<unsigned long> settings_window() {
  const auto found = lines(run_command({"xdotool", "search", "--onlyvisible", "--classname",
                                        "^app\\.emberglow\\.desktop$"})
                               .out);
  for (const auto& xid : found) {
    const unsigned long id = std::stoul(xid);
    if (x_property(id, "_NET_WM_NAME").find("EMBERGLOW Live Wallpaper") != std::string::npos) {
      return id;
    }
  }
  return std::nullopt;
}

TEST(DebianPackage, InstallsRunsFromUsrBinAndRemovesOnlyItsOwnFiles) {
  const char* deb = std::getenv("EMBERGLOW_DEB");
  ASSERT_TRUE(deb && fs::exists(deb)) << "EMBERGLOW_DEB names no package";
  ASSERT_EQ(run_command({"dpkg", "-i", deb}).status, 0);

  const auto files = installed_files();
  for (const char* expected :
       {"/usr/bin/emberglow", "/usr/share/applications/app.emberglow.desktop.desktop",
        "/usr/share/icons/hicolor/128x128/apps/app.emberglow.desktop.png",
        "/usr/share/icons/hicolor/256x256/apps/app.emberglow.desktop.png",
        "/usr/share/metainfo/app.emberglow.desktop.metainfo.xml",
        "/usr/share/doc/emberglow/copyright", "/usr/share/doc/emberglow/changelog.gz",
        // The Plasma wallpaper plugin with its copy of the page.
        "/usr/share/plasma/wallpapers/app.emberglow.wallpaper/metadata.json",
        "/usr/share/plasma/wallpapers/app.emberglow.wallpaper/contents/ui/main.qml",
        "/usr/share/plasma/wallpapers/app.emberglow.wallpaper/contents/config/main.xml",
        "/usr/share/plasma/wallpapers/app.emberglow.wallpaper/contents/page/en/wall.html",
        "/usr/share/plasma/wallpapers/app.emberglow.wallpaper/contents/page/vendor/three.min.js"}) {
    EXPECT_NE(std::find(files.begin(), files.end(), expected), files.end()) << expected;
  }
  EXPECT_EQ(program_path(), "/usr/bin/emberglow");

  UserFolders folders;
  ProgramBus bus;
  {
    Program program(folders);
    ASSERT_TRUE(eventually(30s, [&] { return bus.tray_menu().size() == 6 || !program.running(); }))
        << program.log();
    ASSERT_TRUE(eventually(30s, [&] { return settings_window().has_value(); })) << program.log();
    const auto window_class = x_property(*settings_window(), "WM_CLASS");
    EXPECT_NE(window_class.find("\"app.emberglow.desktop\""), std::string::npos) << window_class;

    // An upgrade while it runs replaces its file; the login entry written
    // afterwards must still name the installed program, not the old file.
    ASSERT_EQ(run_command({"dpkg", "-i", deb}).status, 0);
    const auto exe = fs::read_symlink("/proc/" + std::to_string(program.pid()) + "/exe");
    EXPECT_EQ(exe, "/usr/bin/emberglow (deleted)");

    // The user's own files: the settings and the login entry.
    ASSERT_TRUE(bus.click_tray("Pause wallpaper"));
    ASSERT_TRUE(eventually(5s, [&] { return fs::exists(folders.settings_file()); }));
    ASSERT_TRUE(bus.click_tray("Start at login"));
    ASSERT_TRUE(eventually(5s, [&] { return bus.tray_menu()[3]["checked"] == true; }));
    ASSERT_TRUE(bus.click_tray("Quit EMBERGLOW"));
    EXPECT_EQ(program.wait_exit(15s), 0) << program.log();
  }
  const auto entry = folders.config() / "autostart" / "app.emberglow.desktop.desktop";
  const std::string entry_text = read_text(entry);
  EXPECT_NE(entry_text.find("\nExec=/usr/bin/emberglow --autostart\n"), std::string::npos)
      << entry_text;
  const std::string settings_text = read_text(folders.settings_file());

  ASSERT_EQ(run_command({"dpkg", "-r", "emberglow"}).status, 0);
  for (const auto& file : files) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(file))) << file << " is left after removal";
  }
  EXPECT_FALSE(fs::exists("/usr/share/doc/emberglow"));
  EXPECT_EQ(read_text(folders.settings_file()), settings_text);
  EXPECT_EQ(read_text(entry), entry_text);
}

}  // namespace
}  // namespace eg::test
