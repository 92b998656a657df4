// The start-up record as script text.
#include "lib/init_script.h"

#include <optional>

#include "base/json.h"

namespace eg {
namespace {

Json optional_text(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

}  // namespace

std::string init_script(const Settings& settings, PageMode mode, Playback playback, int frame_rate,
                        Motion motion) {
  Json record = {
      {"m", optional_text(settings.map)},       {"p", optional_text(settings.sid)},
      {"paused", playback == Playback::paused}, {"s", settings.speed},
      {"ui", mode == PageMode::picker},
  };
  if (frame_rate != full_frame_rate) record["fps"] = frame_rate;
  if (motion == Motion::still) record["still"] = true;
  // nlohmann::json keeps object keys sorted, which is the record's key order.
  return "window.EG_INIT = " + json_text(record) + ";";
}

}  // namespace eg
