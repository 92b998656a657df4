// What a second launch hands to the first instance: its command line and
// working folder, as one line of JSON text. Every shell speaks it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace eg {

// What the later launch asks of the first instance. A launch leaves the
// choice to the program; a quit ends it, as the tray's Quit does.
enum class HandOverRequest { launch, quit };

struct HandOver {
  std::vector<std::string> argv;
  std::string cwd;
  HandOverRequest request = HandOverRequest::launch;

  bool operator==(const HandOver&) const = default;
};

// {"argv": [...], "cwd": "..."} without a line break (the caller ends the line);
// a quit adds "request": "quit", so a launch reads as it always did.
std::string hand_over_text(const HandOver& hand_over);

// The hand-over in `text`, or nothing for anything malformed: not JSON, not an
// object, no "argv" array, a "request" other than "quit". Arguments that are
// not strings are left out, and a missing or non-string "cwd" is empty.
std::optional<HandOver> parse_hand_over(std::string_view text);

}  // namespace eg
