// AppState: the program's one shared state object, each field behind its own lock.
#pragma once

#include <chrono>
#include <cstdint>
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

// Which wallpaper pages have drawn since their windows were made, and when
// each was last pictured for its poster.
struct PosterLog {
  std::set<std::string> drawn;
  std::map<std::string, std::chrono::steady_clock::time_point> taken;
};

struct AppState {
  explicit AppState(Settings loaded) : settings(std::move(loaded)) {}

  Locked<std::vector<Rect>> monitors;
  Locked<std::shared_ptr<MenuItem>> pause_item;  // empty until the tray is built
  Locked<std::shared_ptr<MenuItem>> login_item;  // empty until the tray is built
  Locked<Settings> settings;
  Locked<bool> auto_paused{false};
  Locked<WallSet> walls;
  Locked<PosterLog> posters;
};

}  // namespace eg
