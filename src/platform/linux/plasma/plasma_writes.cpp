// Coalescing and pacing plasmashell's configuration writes.
#include "platform/linux/plasma/plasma_writes.h"

#include <algorithm>
#include <utility>

#include "platform/linux/plasma/plasma_wallpaper.h"

namespace eg::gtk {
namespace {

// Drops from `group` the keys that `keys` set again.
void forget_keys(Json& group, const Json& keys) {
  for (const auto& [key, value] : keys.items()) group.erase(key);
}

}  // namespace

PacedWrites::PacedWrites(Send send, Later later, Now now) : state_(std::make_shared<State>()) {
  state_->send = std::move(send);
  state_->later = std::move(later);
  state_->now = std::move(now);
}

void PacedWrites::write(std::optional<int> screen, const Json& keys, Report report) {
  if (!keys.is_object() || keys.empty()) return;
  auto& waiting = state_->waiting;
  // An older value of the same key on the same screens is overwritten anyway:
  // it need not be written first. One for every screen covers each screen's.
  for (Group& group : waiting) {
    if (!screen || group.screen == screen) forget_keys(group.keys, keys);
  }
  std::erase_if(waiting, [](const Group& group) { return group.keys.empty(); });
  if (!waiting.empty() && waiting.back().screen == screen)
    waiting.back().keys.update(keys);
  else
    waiting.push_back({screen, keys});
  state_->report = std::move(report);
  pump(state_);
}

void PacedWrites::pump(const std::shared_ptr<State>& state) {
  if (state->in_flight || state->timer_set || state->waiting.empty()) return;
  const auto now = state->now();
  if (state->last_sent && now - *state->last_sent < spacing) {
    state->timer_set = true;
    std::weak_ptr<State> weak = state;
    state->later(*state->last_sent + spacing - now, [weak] {
      if (const auto alive = weak.lock()) {
        alive->timer_set = false;
        pump(alive);
      }
    });
    return;
  }
  std::string script;
  for (const Group& group : state->waiting) script += plasma_write_script(group.screen, group.keys);
  state->waiting.clear();
  state->in_flight = true;
  state->last_sent = now;
  std::weak_ptr<State> weak = state;
  Report report = state->report;
  state->send(script, [weak, report = std::move(report)](std::optional<std::string> error) {
    const auto alive = weak.lock();
    if (!alive) return;
    alive->in_flight = false;
    if (error && report) report(*error);
    pump(alive);
  });
}

}  // namespace eg::gtk
