// Encoding and checking hand-over messages.
#include "lib/hand_over.h"

#include "base/json.h"
#include "data/json_body.h"

namespace eg {

std::string hand_over_text(const HandOver& hand_over) {
  return json_text(Json{{"argv", hand_over.argv}, {"cwd", hand_over.cwd}});
}

std::optional<HandOver> parse_hand_over(std::string_view text) {
  const auto message = parse_json_document(text);
  if (!message || !message->is_object()) return std::nullopt;
  const auto argv = message->find("argv");
  if (argv == message->end() || !argv->is_array()) return std::nullopt;
  HandOver out;
  for (const auto& arg : *argv) {
    if (arg.is_string()) out.argv.push_back(arg.get<std::string>());
  }
  if (const auto cwd = message->find("cwd"); cwd != message->end() && cwd->is_string()) {
    out.cwd = cwd->get<std::string>();
  }
  return out;
}

}  // namespace eg
