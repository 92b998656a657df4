// The shell side of page commands: finding a command by name and checking the
// calling window and the page's argument object before the program's code
// runs. Shared by every shell.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lib/shell.h"

namespace eg {

// The command with exactly this name, or nullptr when the program has none.
const Command* find_command(const std::vector<Command>& table, std::string_view name);

// The shell's error for a name outside the table.
std::string unknown_command_error(std::string_view name);

// Whether the window labelled `label` may call `command`; the error is the
// shell's own text.
Status check_caller(const Command& command, std::string_view label);

// Checks every declared argument: present, of its type (u8: integer 0..255,
// no fraction). The error is the shell's own text.
Status check_args(const Command& command, const Json& args);

}  // namespace eg
