// The program's log: one line per start, stop, recovery and error, with a time
// stamp, so that a user's bug report shows what happened. Two files at most,
// the current one and the one before it, each within a size cap.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace eg {

enum class LogKind { start, stop, reattach, rebuild, reload, retry, pause, error };

std::string_view log_kind_name(LogKind kind);

// "2024-05-01T09:30:00Z rebuild <text>\n"; line breaks in `text` become blanks,
// so one event is always one line.
std::string log_line(std::chrono::system_clock::time_point when, LogKind kind,
                     std::string_view text);

inline constexpr std::uintmax_t log_file_cap = 256 * 1024;

class EventLog {
 public:
  // `file` is the current log; the older one is `file` with ".1" appended.
  explicit EventLog(std::filesystem::path file, std::uintmax_t cap = log_file_cap);

  // Any thread. A failure to write is ignored: the log never stops the program.
  void write(LogKind kind, std::string_view text);

  const std::filesystem::path& file() const { return file_; }
  std::filesystem::path older_file() const;

 private:
  void make_room(std::uintmax_t incoming);

  std::mutex mutex_;
  std::filesystem::path file_;
  std::uintmax_t cap_;
};

}  // namespace eg
