// Encoding and checking hand-over messages.
#include "lib/hand_over.h"

#include "base/json.h"
#include "data/json_body.h"

namespace eg {

namespace {

// Shared by writer and parser, so both sides agree on the word.
constexpr std::string_view quit_request = "quit";

}  // namespace

std::string hand_over_text(const HandOver& hand_over) {
  Json message{{"argv", hand_over.argv}, {"cwd", hand_over.cwd}};
  if (hand_over.request == HandOverRequest::quit) message["request"] = quit_request;
  return json_text(message);
}

// Only "argv" is required; a message without "request" keeps the default, launch.
std::optional<HandOver> parse_hand_over(std::string_view text) {
  const auto message = parse_json_document(text);
  if (!message || !message->is_object()) return std::nullopt;
  const auto argv = message->find("argv");
  if (argv == message->end() || !argv->is_array()) return std::nullopt;
  HandOver out;
  for (const auto& arg : *argv) {
    // ["a", 1, "b"] becomes ["a", "b"], so later arguments move up a place.
    if (arg.is_string()) out.argv.push_back(arg.get<std::string>());
  }
  if (const auto cwd = message->find("cwd"); cwd != message->end() && cwd->is_string()) {
    out.cwd = cwd->get<std::string>();
  }
  // A request this program does not know is not taken for a launch.
  if (const auto request = message->find("request"); request != message->end()) {
    // Even "launch" spelled out is refused, since a launch is expressed by leaving the key out.
    // One bad request discards the whole message, including its valid arguments.
    if (!request->is_string() || request->get<std::string>() != quit_request) return std::nullopt;
    out.request = HandOverRequest::quit;
  }
  return out;
}

}  // namespace eg
