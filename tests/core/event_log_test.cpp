// The program's log: its lines and its two-file cap.
#include "lib/event_log.h"

#include "event_log_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>

namespace eg {
namespace {

TEST(LogLine, StampKindAndTextOnOneLine) {
  using namespace std::chrono;
  const auto when =
      sys_days{year{2024} / 5 / 1} + hours{9} + minutes{30} + seconds{7} + milliseconds{900};
  EXPECT_EQ(log_line(when, LogKind::rebuild, "wall-0 was destroyed"),
            "2024-05-01T09:30:07Z rebuild wall-0 was destroyed\n");
  EXPECT_EQ(log_line(when, LogKind::stop, ""), "2024-05-01T09:30:07Z stop\n");
  EXPECT_EQ(log_line(when, LogKind::error, "two\nlines\r\n"),
            "2024-05-01T09:30:07Z error two lines  \n");
}

// Text from outside (a page's address, a window title) must not forge lines,
// move a terminal's cursor or ring its bell when the log is read.
TEST(LogLine, ControlCharactersAreEscaped) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
      {std::string("nul\0tab\tdel\x7f", 12), "nul\\x00tab\\x09del\\x7f"},
      {"\x01\x1f ", "\\x01\\x1f "},
      {"line\xE2\x80\xA8para\xE2\x80\xA9", "line\\u2028para\\u2029"},
      {"caf\xC3\xA9 \xE2\x80\xA6 \xE2\x80\xAA \xE4\xB8\xAD",
       "caf\xC3\xA9 \xE2\x80\xA6 \xE2\x80\xAA \xE4\xB8\xAD"},
      {"cut \xE2\x80", "cut \xE2\x80"},
  };
  for (const auto& c : cases) {
    const std::string line =
        log_line(std::chrono::system_clock::time_point{}, LogKind::error, c.text);
    EXPECT_EQ(line.substr(line.find(" error ") + 7), c.shown + "\n") << c.shown;
  }
}

TEST_F(EventLogTest, MakesItsFolderAndAppends) {
  EventLog log(folder / "state" / "emberglow.log");
  log.write(LogKind::start, "EMBERGLOW");
  log.write(LogKind::reload, "wall-0");
  log.flush();
  const std::string text = read_text(log.file());
  EXPECT_NE(text.find(" start EMBERGLOW\n"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with(" reload wall-0\n")) << text;
  EXPECT_FALSE(std::filesystem::exists(log.older_file()));
}

// Many lines: the current file and the one before stay within the cap, the
// newest line is in the current file and nothing older than two files is kept.
TEST_F(EventLogTest, KeepsTwoFilesWithinTheCap) {
  constexpr std::uintmax_t cap = 1000;
  EventLog log(folder / "emberglow.log", cap);
  for (int n = 0; n < 200; ++n) log.write(LogKind::retry, "try " + std::to_string(n));
  log.flush();
  EXPECT_LE(std::filesystem::file_size(log.file()), cap);
  EXPECT_LE(std::filesystem::file_size(log.older_file()), cap);
  EXPECT_GT(std::filesystem::file_size(log.older_file()), cap / 2);
  EXPECT_TRUE(read_text(log.file()).ends_with(" retry try 199\n"));
  EXPECT_EQ(read_text(log.older_file()).find("try 0\n"), std::string::npos);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                          std::filesystem::directory_iterator()),
            2);

  // A line longer than a whole file is cut to fit.
  log.write(LogKind::error, std::string(5000, 'x'));
  log.flush();
  EXPECT_LE(std::filesystem::file_size(log.file()), cap);
  EXPECT_TRUE(read_text(log.file()).ends_with("x\n"));
}

TEST_F(EventLogTest, AnUnwritablePlaceIsIgnored) {
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "file") << "not a folder";
  EventLog log(folder / "file" / "emberglow.log");
  EXPECT_NO_THROW(log.write(LogKind::error, "nowhere to go"));
  log.flush();
}

}  // namespace
}  // namespace eg
