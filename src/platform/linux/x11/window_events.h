// Wakes the watcher when X11 windows change in a way that can hide or show
// the desktop: the active window, the stacking list, and each listed
// window's moves, sizes, mapping and state.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <thread>

struct xcb_connection_t;

namespace eg::gtk {

class X11WindowEvents {
 public:
  X11WindowEvents() = default;
  X11WindowEvents(const X11WindowEvents&) = delete;
  X11WindowEvents& operator=(const X11WindowEvents&) = delete;
  ~X11WindowEvents();

  // Opens its own connection and listens on a thread of its own; `on_change`
  // runs on that thread. False when the display cannot be reached.
  bool start(std::function<void()> on_change);

 private:
  void listen();
  void follow_listed_windows();

  xcb_connection_t* conn_ = nullptr;
  std::uint32_t root_ = 0;
  std::uint32_t stacking_ = 0, active_ = 0, state_ = 0, frame_ = 0, opacity_ = 0;
  std::set<std::uint32_t> followed_;
  std::function<void()> on_change_;
  std::thread thread_;
};

}  // namespace eg::gtk
