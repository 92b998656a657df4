// Shared set-up for core tests: an in-memory shell with the program's state.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lib/app_state.h"
#include "lib/settings.h"
#include "memory_shell.h"

namespace eg::test {

inline Settings chosen(std::string sid, std::string map, std::uint8_t speed = 2) {
  Settings settings;
  settings.sid = std::move(sid);
  settings.map = std::move(map);
  settings.speed = speed;
  return settings;
}

class CoreTest : public testing::Test {
 protected:
  std::shared_ptr<AppState> install(Settings settings = {}) {
    return shell.manage(std::make_shared<AppState>(std::move(settings)));
  }

  // The payloads of every event with this name, in order.
  std::vector<Json> events(const std::string& name) const {
    std::vector<Json> payloads;
    for (const auto& e : shell.emitted()) {
      if (e.event == name) payloads.push_back(e.payload);
    }
    return payloads;
  }

  // What the settings file holds now.
  Settings saved() const { return load_settings(shell); }

  MemoryShell shell;
};

}  // namespace eg::test
