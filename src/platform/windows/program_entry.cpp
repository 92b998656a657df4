// The process entry of emberglow.exe: the Windows shell, handed to the core,
// run to the end.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "lib/program.h"
#include "platform/windows/windows_shell.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Before anything loads a DLL: DLLs named without a path come from System32
  // only, never from the program's folder or the working folder, where anyone
  // may have dropped one (the program may run from Downloads, at every login),
  // nor from the web runtime's per-user folder.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  auto shell = eg::make_windows_shell(eg::shell_extras());
  const int code = eg::run_program(*shell);
  // The watcher and pool threads still use the shell; end without tearing it
  // down under them.
  std::fflush(nullptr);
  std::_Exit(code);
}
