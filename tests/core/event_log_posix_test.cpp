// What may stand at the log's place on a POSIX system: modes, links, pipes
// and folders of another user.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "event_log_fixture.h"
#include "lib/event_log.h"

namespace eg {
namespace {

mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The log and its folder are the user's alone, also where an older version
// left them open to others.
TEST_F(EventLogTest, FileAndFolderArePrivate) {
  std::filesystem::create_directories(folder / "state");
  ::chmod((folder / "state").c_str(), 0755);
  EventLog log(folder / "state" / "emberglow.log");
  log.write(LogKind::start, "EMBERGLOW");
  log.flush();
  EXPECT_EQ(mode_of(log.file()), 0600u);
  EXPECT_EQ(mode_of(folder / "state"), 0700u);
}

// What may be found at the log's name instead of a file of the program's.
// Nothing may be written through it, nor may the writer wait on it.
TEST_F(EventLogTest, OnlyAPlainFileIsWritten) {
  const auto victim = folder / "victim";
  const std::function<void(const std::filesystem::path&)> plants[] = {
      [&](const auto& at) { std::filesystem::create_symlink(victim, at); },
      [&](const auto& at) { std::filesystem::create_symlink(folder / "absent", at); },
      [](const auto& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
      [](const auto& at) { std::filesystem::create_directory(at); },
  };
  for (std::size_t n = 0; n < std::size(plants); ++n) {
    SCOPED_TRACE("plant " + std::to_string(n));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::ofstream(victim) << "mine";
    const auto file = folder / "emberglow.log";
    plants[n](file);
    {
      EventLog log(file);
      log.write(LogKind::error, "planted");
      log.flush();  // a writer stuck on a pipe would hang here
    }
    EXPECT_EQ(read_text(victim), "mine");
    EXPECT_FALSE(std::filesystem::exists(folder / "absent"));
  }
}

// A pipe with a reader at the log's name: still refused, the reader gets nothing.
TEST_F(EventLogTest, APipeWithAReaderIsRefused) {
  std::filesystem::create_directories(folder);
  const auto file = folder / "emberglow.log";
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  const int reader = ::open(file.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  {
    EventLog log(file);
    log.write(LogKind::error, "into the pipe");
  }
  char byte = 0;
  EXPECT_LE(::read(reader, &byte, 1), 0);
  ::close(reader);
}

// A folder of another user's at the log's place is not written into.
TEST_F(EventLogTest, AFolderOfAnotherUserIsRefused) {
  std::filesystem::create_directories(folder / "state");
  ASSERT_EQ(::chown((folder / "state").c_str(), 4242, 4242), 0);
  {
    EventLog log(folder / "state" / "emberglow.log");
    log.write(LogKind::start, "EMBERGLOW");
  }
  EXPECT_FALSE(std::filesystem::exists(folder / "state" / "emberglow.log"));
}

}  // namespace
}  // namespace eg
