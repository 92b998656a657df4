// Which window may call what, on any label and any call: the input is the
// calling window's label, a line break, and the page's call text. Only the
// settings window calls everything; wallpaper windows call `wall_data` only;
// any other label calls nothing.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lib/bridge_message.h"
#include "lib/command_args.h"
#include "lib/commands.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto table = eg::command_table();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  if (newline == input.npos) return 0;
  const std::string_view label = input.substr(0, newline);
  const auto call = eg::parse_page_call(input.substr(newline + 1));
  if (!call) return 0;
  const eg::Command* command = eg::find_command(table, call->command);
  if (!command) return 0;
  const bool allowed = eg::check_caller(*command, label).has_value();
  const bool expected =
      label == "settings" || (label.starts_with("wall-") && command->name == "wall_data");
  if (allowed != expected) std::abort();
  return 0;
}
