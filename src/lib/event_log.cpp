// The capped two-file log.
#include "lib/event_log.h"

#include <cstdio>
#include <fstream>
#include <system_error>

namespace eg {

std::string_view log_kind_name(LogKind kind) {
  switch (kind) {
    case LogKind::start: return "start";
    case LogKind::stop: return "stop";
    case LogKind::reattach: return "reattach";
    case LogKind::rebuild: return "rebuild";
    case LogKind::reload: return "reload";
    case LogKind::retry: return "retry";
    case LogKind::pause: return "pause";
    case LogKind::error: return "error";
  }
  return "event";
}

std::string log_line(std::chrono::system_clock::time_point when, LogKind kind,
                     std::string_view text) {
  using namespace std::chrono;
  const auto day = floor<days>(when);
  const year_month_day date{day};
  const hh_mm_ss time{floor<seconds>(when - day)};
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d-%02u-%02uT%02d:%02d:%02dZ", int(date.year()),
                unsigned(date.month()), unsigned(date.day()), int(time.hours().count()),
                int(time.minutes().count()), int(time.seconds().count()));
  std::string line = std::string(stamp) + " " + std::string(log_kind_name(kind));
  if (!text.empty()) {
    line += ' ';
    for (char c : text) line += (c == '\n' || c == '\r') ? ' ' : c;
  }
  return line + '\n';
}

EventLog::EventLog(std::filesystem::path file, std::uintmax_t cap)
    : file_(std::move(file)), cap_(cap) {}

std::filesystem::path EventLog::older_file() const {
  auto older = file_;
  older += ".1";
  return older;
}

void EventLog::make_room(std::uintmax_t incoming) {
  std::error_code error;
  const auto size = std::filesystem::file_size(file_, error);
  if (error || size + incoming <= cap_) return;
  // The older file goes; the current one becomes the older.
  std::filesystem::rename(file_, older_file(), error);
  if (error) std::filesystem::remove(file_, error);
}

void EventLog::write(LogKind kind, std::string_view text) {
  std::string line = log_line(std::chrono::system_clock::now(), kind, text);
  // A line longer than a whole file would break the cap: cut it.
  if (line.size() > cap_) line = line.substr(0, static_cast<std::size_t>(cap_ - 1)) + '\n';
  std::lock_guard lock(mutex_);
  std::error_code error;
  std::filesystem::create_directories(file_.parent_path(), error);
  make_room(line.size());
  std::ofstream out(file_, std::ios::binary | std::ios::app);
  out << line;
}

}  // namespace eg
