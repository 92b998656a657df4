// The program's log: one line per start, stop, recovery and error, with a time
// stamp, so that a user's bug report shows what happened. Two files at most,
// the current one and the one before it, each within a size cap.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace eg {

enum class LogKind { start, stop, reattach, rebuild, reload, retry, error, pause, resume, page };

std::string_view log_kind_name(LogKind kind);

// "2024-05-01T09:30:00Z rebuild <text>\n"; line breaks in `text` become blanks,
// so one event is always one line, and every other control character (and
// the Unicode line and paragraph separators) is written as an escape such as
// "\x1b" or "\u2028", so no text can forge a line or drive a terminal.
std::string log_line(std::chrono::system_clock::time_point when, LogKind kind,
                     std::string_view text);

inline constexpr std::uintmax_t log_file_cap = 256 * 1024;

// Lines are written by a thread of the log's own, so a caller (the UI
// thread, say) never waits on the disk. The file's folder is made the user's
// alone; the file itself is only ever a plain file of the user's, created
// readable by the user only, never reached through a link.
class EventLog {
 public:
  // `file` is the current log; the older one is `file` with ".1" appended.
  explicit EventLog(std::filesystem::path file, std::uintmax_t cap = log_file_cap);
  // Writes what is still waiting first.
  ~EventLog();
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;

  // Any thread; never waits for the disk. A failure to write is ignored: the
  // log never stops the program. While the disk lags far behind, lines beyond
  // `queue_cap` are dropped and their number logged once it catches up.
  void write(LogKind kind, std::string_view text);

  // Waits until every line written before it has reached the file (or failed).
  void flush();

  const std::filesystem::path& file() const { return file_; }
  std::filesystem::path older_file() const;

  static constexpr std::size_t queue_cap = 1024;

 private:
  void run();
  void store(const std::string& line);
  void make_room(std::uintmax_t incoming);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> waiting_;
  std::size_t dropped_ = 0;
  bool busy_ = false;
  bool ending_ = false;
  std::filesystem::path file_;
  std::uintmax_t cap_;
  std::thread writer_;  // last: starts once everything above is ready
};

}  // namespace eg
