// A page's call as the bridge receives it: decoded, looked up in the
// program's command table and its arguments checked; `open_site`, which
// answers at once, runs against a shell that opens nothing.
#include <cstdint>
#include <string_view>

#include "lib/bridge_message.h"
#include "lib/command_args.h"
#include "lib/commands.h"
#include "settings/folder_shell.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto table = eg::command_table();
  static eg::testing::FolderShell shell;
  const auto call =
      eg::parse_page_call(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!call) return 0;
  const eg::Command* command = eg::find_command(table, call->command);
  if (!command || !eg::check_args(*command, call->args)) return 0;
  if (command->mode == eg::CommandMode::immediate) {
    if (const auto result = command->run(shell, call->args); result && *result) {
      (void)eg::reply_text(*result);
    }
  }
  return 0;
}
