// The core's ready step as every shell runs it from its event loop.
#pragma once

#include <exception>
#include <string>

#include "lib/shell.h"

namespace eg {

// Runs `config.on_ready`; an exception becomes its error text, since the
// caller is an event-loop callback that nothing may unwind through.
inline Status run_ready_step(const ShellConfig& config, Shell& shell) {
  try {
    return config.on_ready ? config.on_ready(shell) : Status{};
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace eg
