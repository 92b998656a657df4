// Plasma's configuration writes, paced. Each write rewrites the user's whole
// applet configuration file and makes Plasma reload it, so a burst of changes
// (a program toggling full screen every few milliseconds) must not become a
// burst of writes: one write is in flight at a time, at most one starts each
// second, and it carries the newest value of every key asked for meanwhile.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace eg::gtk {

class PacedWrites {
 public:
  using Clock = std::chrono::steady_clock;
  // Error text of a finished write, or nothing when it went through.
  using Finished = std::function<void(std::optional<std::string>)>;
  // Sends one script to plasmashell; `finished` runs later, on the GTK thread.
  using Send = std::function<void(const std::string& script, Finished finished)>;
  // Runs `task` once `delay` has passed (GTK thread).
  using Later = std::function<void(Clock::duration delay, std::function<void()> task)>;
  using Now = std::function<Clock::time_point()>;
  using Report = std::function<void(std::string)>;

  static constexpr Clock::duration spacing = std::chrono::seconds(1);

  PacedWrites(Send send, Later later, Now now = &Clock::now);

  // GTK thread. Writes `keys` into the plugin's configuration of `screen` (or
  // of every screen), soon; a failure of the write that carries them goes to
  // `report`.
  void write(std::optional<int> screen, const Json& keys, Report report);

 private:
  struct Group {
    std::optional<int> screen;
    Json keys;
  };
  struct State {
    Send send;
    Later later;
    Now now;
    std::vector<Group> waiting;  // in the order asked: a later group wins
    Report report;
    bool in_flight = false;
    bool timer_set = false;
    std::optional<Clock::time_point> last_sent;
  };

  static void pump(const std::shared_ptr<State>& state);

  // Shared with the timers and replies, which may outlive this object.
  std::shared_ptr<State> state_;
};

}  // namespace eg::gtk
