// AppState: the program's one shared state object, each field behind its own lock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "lib/settings.h"
#include "lib/shell.h"

namespace eg {

// A value behind its own mutex. Callers copy out and release before any
// window, menu or event work, and never hold two of these at once.
template <class T>
class Locked {
 public:
  explicit Locked(T value = T{}) : value_(std::move(value)) {}

  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  // Runs `f` on the value with the lock held.
  template <class F>
  decltype(auto) with(F&& f) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(value_);
  }

 private:
  mutable std::mutex mutex_;
  T value_;
};

// The wallpaper windows the last rebuild made, which the checks look after.
struct WallSet {
  std::vector<std::string> labels;
  std::vector<Rect> rects;  // each window's monitor
  // Set while the windows wait hidden for the desktop to come back.
  std::optional<std::chrono::steady_clock::time_point> waiting_since;
  // The last rebuild a check asked for, and how many came in a row.
  std::optional<std::chrono::steady_clock::time_point> last_rebuild;
  int rebuilds_in_a_row = 0;
};

// Why the watcher paused pages, the user's own pause aside.
enum class PauseReason { none, full_screen, locked, remote, power_saver, covered, display_off };

// What the watcher saw at its last look; nothing at start.
struct Sight {
  PauseReason every = PauseReason::none;  // a reason that pauses every page
  std::vector<bool> covered;              // by monitor index: that page pauses
  bool on_battery = false;                // the pages draw at the reduced rate
  bool operator==(const Sight&) const = default;
};

// Wakes the watcher before its period is over; wakes that come close
// together make one.
class WakeSignal {
 public:
  void notify() {
    {
      std::lock_guard lock(mutex_);
      woken_ = true;
    }
    changed_.notify_one();
  }
  // True when woken (and clears the wake), false when `timeout` passed.
  template <class Duration>
  bool wait_for(Duration timeout) {
    std::unique_lock lock(mutex_);
    const bool woken = changed_.wait_for(lock, timeout, [this] { return woken_; });
    woken_ = false;
    return woken;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    woken_ = false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool woken_ = false;
};

// Which wallpaper pages have drawn since their windows were made, and when
// each was last pictured for its poster.
struct PosterLog {
  std::set<std::string> drawn;
  std::map<std::string, std::chrono::steady_clock::time_point> taken;
  std::size_t in_flight = 0;                   // pictures asked for and not yet kept
  std::vector<std::function<void()>> waiting;  // run once none is in flight
};

// One wallpaper page's signs of life, from the first beat of its document.
struct PageBeat {
  bool watched = false;      // it beat since its document loaded, and is not hidden
  bool was_playing = false;  // it should have played at the last check
  std::chrono::steady_clock::time_point last{};  // its last beat, or when it began to play
  double frames = 0;                             // frames drawn, as it last said
};

// The pause as the log last told it, and a change waiting to settle.
struct PauseLine {
  std::string logged;  // "": everything plays
  std::string pending;
  std::chrono::steady_clock::time_point pending_since{};
};

struct AppState {
  explicit AppState(Settings loaded) : settings(std::move(loaded)) {}

  Locked<std::vector<Rect>> monitors;
  Locked<std::shared_ptr<MenuItem>> pause_item;   // empty until the tray is built
  Locked<std::shared_ptr<MenuItem>> login_item;   // empty until the tray is built
  Locked<std::shared_ptr<MenuItem>> reason_item;  // the "paused: why" line, likewise
  Locked<std::shared_ptr<MenuItem>> still_item;   // "Still picture", likewise
  Locked<bool> animations_off;                    // the system's setting, as last read
  Locked<Settings> settings;
  Locked<Sight> sight;
  WakeSignal watcher_wake;
  Locked<WallSet> walls;
  Locked<PosterLog> posters;
  Locked<std::map<std::string, PageBeat>> beats;  // by window label
  Locked<PauseLine> pause_line;
};

}  // namespace eg
