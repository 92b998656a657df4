// The program's entry into the core: configures the shell and runs it.
#pragma once

#include "lib/shell.h"

namespace eg {

// The shell configuration: facilities, command table, start-up step, exit policy.
ShellConfig program_config();

// Builds and runs the application on `shell`; returns the process exit code.
// A build failure prints "error while building EMBERGLOW: <error>" and returns 1.
int run_program(Shell& shell);

}  // namespace eg
