// The process entry: the Linux shell, handed to the core, run to the end.
#include <cstdio>
#include <cstdlib>

#include "lib/program.h"
#include "platform/linux/linux_shell.h"

int main(int argc, char** argv) {
  auto shell = eg::make_linux_shell(argc, argv, eg::packed_assets(), eg::shell_extras());
  const int code = eg::run_program(*shell);
  // The watcher and pool threads still use the shell; end without tearing it
  // down under them.
  std::fflush(nullptr);
  std::_Exit(code);
}
