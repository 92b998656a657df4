// The product's shell has no test hooks.
#include "platform/windows/windows_shell.h"

namespace eg {

ShellExtras shell_extras() { return {}; }

}  // namespace eg
