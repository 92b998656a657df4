// The capped two-file log.
#include "lib/event_log.h"

#include <cstdio>
#include <fstream>
#include <system_error>
#include <utility>

#include "base/system_files.h"

namespace eg {
namespace {

// Line breaks read best as blanks; the rest of the controls are shown, not obeyed.
void append_escaped(std::string& line, std::string_view text) {
  for (std::size_t n = 0; n < text.size(); ++n) {
    // Unsigned, so that UTF-8 bytes from 0x80 up do not turn negative and pass for control
    // characters.
    const auto byte = static_cast<unsigned char>(text[n]);
    if (byte == '\n' || byte == '\r') {
      line += ' ';
    } else if (byte < 0x20 || byte == 0x7f) {
      // Four characters such as \x1b, plus the terminating zero.
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02x", byte);
      line += escape;
    } else if (text.substr(n, 3) == "\xE2\x80\xA8" || text.substr(n, 3) == "\xE2\x80\xA9") {
      // The match proves three bytes are there, so n + 2 is in range. The loop's own step then
      // moves past the third byte.
      line += text[n + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      n += 2;
    } else {
      line += text[n];
    }
  }
}

}  // namespace

std::string_view log_kind_name(LogKind kind) {
  switch (kind) {
    case LogKind::start: return "start";
    case LogKind::stop: return "stop";
    case LogKind::reattach: return "reattach";
    case LogKind::rebuild: return "rebuild";
    case LogKind::reload: return "reload";
    case LogKind::retry: return "retry";
    case LogKind::error: return "error";
    case LogKind::pause: return "pause";
    case LogKind::resume: return "resume";
    case LogKind::page: return "page";
  }
  return "event";
}

std::string log_line(std::chrono::system_clock::time_point when, LogKind kind,
                     std::string_view text) {
  using namespace std::chrono;
  // The stamp is in UTC. floor rounds towards the past, so the time of day stays non-negative even
  // for a moment before 1970.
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
    append_escaped(line, text);
  }
  return line + '\n';
}

EventLog::EventLog(std::filesystem::path file, std::uintmax_t cap)
    : file_(std::move(file)), cap_(cap), writer_([this] { run(); }) {}

// The flag is set under the lock so the writer cannot miss it between its check and its wait. The
// lock is released before the join because the writer needs it to finish; lines still queued are
// written first.
EventLog::~EventLog() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  writer_.join();
}

std::filesystem::path EventLog::older_file() const {
  auto older = file_;
  older += ".1";
  return older;
}

// Only queues the line, stamped with the time of the call; the disk work happens on the writer
// thread. When the queue is full the new line is counted and discarded, so the caller never waits
// for the disk.
void EventLog::write(LogKind kind, std::string_view text) {
  std::string line = log_line(std::chrono::system_clock::now(), kind, text);
  // A line longer than a whole file would break the cap: cut it.
  if (line.size() > cap_) line = line.substr(0, static_cast<std::size_t>(cap_ - 1)) + '\n';
  {
    std::lock_guard lock(mutex_);
    if (waiting_.size() >= queue_cap) {
      ++dropped_;
      return;
    }
    waiting_.push_back(std::move(line));
  }
  // Writer and `flush` wait on the same condition, so waking just one could wake a flush and leave
  // the line lying.
  changed_.notify_all();
}

void EventLog::flush() {
  std::unique_lock lock(mutex_);
  // An empty queue is not enough: the writer takes a line out before storing it, and `busy_`
  // covers that gap.
  changed_.wait(lock, [this] { return waiting_.empty() && !busy_; });
}

void EventLog::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return ending_ || !waiting_.empty(); });
    if (waiting_.empty()) return;  // ending, and nothing left to write
    std::string line = std::move(waiting_.front());
    waiting_.pop_front();
    std::size_t dropped = std::exchange(dropped_, 0);
    busy_ = true;
    // Unlocked during the disk work, so `write` can go on queueing.
    lock.unlock();
    if (dropped > 0)
      store(log_line(std::chrono::system_clock::now(), LogKind::error,
                     std::to_string(dropped) + " lines dropped: the disk was too slow"));
    store(line);
    lock.lock();
    busy_ = false;
    changed_.notify_all();
  }
}

void EventLog::make_room(std::uintmax_t incoming) {
  std::error_code error;
  const auto size = std::filesystem::file_size(file_, error);
  // With a cap of 100 and 90 bytes in the file, 10 more still fit and 11 rotate it. A size that
  // cannot be read, as for a file not yet created, leaves things as they are.
  if (error || size + incoming <= cap_) return;
  // The older file goes; the current one becomes the older.
  std::filesystem::rename(file_, older_file(), error);
  // If the rename fails, the current log is deleted, giving up its lines to keep the cap.
  if (error) std::filesystem::remove(file_, error);
}

// Writer thread only.
void EventLog::store(const std::string& line) {
  // Checked on every line: a folder swapped meanwhile is refused, not written into.
  if (!make_private_folders(file_.parent_path(), file_.parent_path())) return;
  make_room(line.size());
  (void)append_to_file(file_, line);
}

}  // namespace eg
