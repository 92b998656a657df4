// Finding a page command by name and checking its argument object.
#include "lib/command_args.h"

#include <cmath>

namespace eg {
namespace {

// Compares in the type the number is stored in, before any narrowing: 256 and -1 are refused
// instead of wrapping to 0 and 255.
bool is_u8(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>() <= 255;
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    return n >= 0 && n <= 255;
  }
  if (value.is_number_float()) {
    // The page's JSON cannot tell 2 from 2.0, so a whole float passes.
    const double d = value.get<double>();
    // 2.0 passes; 2.5 fails because its truncated value is 2. NaN fails the range comparisons.
    return d >= 0 && d <= 255 && std::trunc(d) == d;
  }
  return false;
}

std::string_view expected_text(ArgType type) {
  switch (type) {
    case ArgType::string: return "a string";
    case ArgType::u8: return "an integer from 0 to 255";
  }
  return "a value";
}

bool has_type(const Json& value, ArgType type) {
  switch (type) {
    case ArgType::string: return value.is_string();
    case ArgType::u8: return is_u8(value);
  }
  return false;
}

std::string arg_error(const Command& command, const ArgSpec& arg, const std::string& why) {
  return "invalid args `" + arg.key + "` for command `" + command.name + "`: " + why;
}

}  // namespace

// The pointer leads into `table`, so it holds only while that vector is neither changed nor
// destroyed. With duplicate names the first entry wins.
const Command* find_command(const std::vector<Command>& table, std::string_view name) {
  for (const auto& command : table) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

std::string unknown_command_error(std::string_view name) {
  return "unknown command `" + std::string(name) + "`";
}

// The settings window may call every command, a "wall-" window only those open to every page; a
// label of any other form is refused.
Status check_caller(const Command& command, std::string_view label) {
  // Labels as the core gives them: "settings", "wall-<n>".
  const bool settings = label == "settings";
  const bool wallpaper = label.starts_with("wall-");
  if (settings || (wallpaper && command.callers == Callers::every_page)) return {};
  return std::unexpected("command `" + command.name + "` is not allowed in this window");
}

Status check_args(const Command& command, const Json& args) {
  // A command that declares no arguments accepts whatever was sent, even a non-object.
  if (command.args.empty()) return {};
  if (!args.is_object()) {
    return std::unexpected("invalid args for command `" + command.name + "`: expected an object");
  }
  // Stops at the first bad argument in declared order; undeclared keys are ignored. A `speed` of
  // 300 gives "expected an integer from 0 to 255".
  for (const auto& arg : command.args) {
    const auto it = args.find(arg.key);
    if (it == args.end()) {
      return std::unexpected(arg_error(command, arg, "missing key"));
    }
    if (!has_type(*it, arg.type)) {
      return std::unexpected(
          arg_error(command, arg, "expected " + std::string(expected_text(arg.type))));
    }
  }
  return {};
}

}  // namespace eg
