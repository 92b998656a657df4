// The pages' health notices and the check for pages that stopped drawing.
#include "lib/page_health.h"

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "lib/pause.h"
#include "lib/walls.h"

namespace eg {
namespace {

// A page's own words, made safe for one log line of bounded length.
std::string page_text(const Json& args, const char* key) {
  const auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return {};
  std::string text = it->get<std::string>().substr(0, page_text_limit);
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  return text;
}

double page_frames(const Json& args) {
  const auto it = args.find("frames");
  return it != args.end() && it->is_number() ? it->get<double>() : 0;
}

void with_beat(Shell& shell, const std::string& label, const std::function<void(PageBeat&)>& f) {
  if (const auto state = shell.state<AppState>()) {
    state->beats.with([&](auto& beats) { f(beats[label]); });
  }
}

// The page is about to load anew: its next document arms the watch again.
void reload(Shell& shell, const std::string& label) {
  with_beat(shell, label, [](PageBeat& beat) { beat = PageBeat{}; });
  shell.reload_page(label);
}

}  // namespace

void page_health(Shell& shell, const std::string& label, const Json& args) {
  if (!args.is_object()) return;
  const std::string what = page_text(args, "what");
  const std::string why = page_text(args, "why");
  if (what == "alive") {
    const auto now = std::chrono::steady_clock::now();
    with_beat(shell, label, [&](PageBeat& beat) {
      beat.watched = true;
      beat.was_playing = true;  // it drew just now
      beat.last = now;
      beat.frames = page_frames(args);
    });
  } else if (what == "hidden") {
    // A page nobody can see draws nothing, and rightly so.
    with_beat(shell, label, [](PageBeat& beat) { beat.watched = false; });
  } else if (what == "lost") {
    shell.log_event(LogKind::page, label + ": the WebGL context was lost");
  } else if (what == "restored") {
    shell.log_event(LogKind::page, label + ": drawing again" + (why.empty() ? "" : ": " + why));
  } else if (what == "no_webgl") {
    shell.log_event(
        LogKind::page,
        label + ": no WebGL (" + (why.empty() ? "no reason given" : why) + "); drawing in 2D");
  } else if (what == "reload") {
    shell.log_event(LogKind::reload,
                    label + ": the page asked" + (why.empty() ? "" : " (" + why + ")"));
    reload(shell, label);
  }
}

bool page_stalled(PageBeat& beat, bool should_play, std::chrono::steady_clock::time_point now) {
  if (!should_play) {
    beat.was_playing = false;
    return false;
  }
  if (!beat.was_playing) {
    // A page that was paused until now gets the whole time to draw again.
    beat.was_playing = true;
    beat.last = std::max(beat.last, now);
  }
  return beat.watched && now - beat.last >= beat_silence_limit;
}

void check_page_beats(Shell& shell, std::chrono::steady_clock::time_point now) {
  const auto state = shell.state<AppState>();
  if (!state) return;
  const Settings settings = state->settings.get();
  // Windows waiting hidden for the desktop show nothing and draw nothing.
  const bool shown = !state->walls.get().waiting_since;
  std::vector<std::string> stalled;
  for (const auto& label : shell.window_labels()) {
    const auto monitor = wall_index(label);
    if (!monitor) continue;
    const bool should_play =
        shown && pause_in_force(*state, settings, *monitor) == Playback::playing;
    state->beats.with([&](auto& beats) {
      if (page_stalled(beats[label], should_play, now)) stalled.push_back(label);
    });
  }
  for (const auto& label : stalled) {
    shell.log_event(LogKind::reload, label + ": drew nothing for 15 s while it should play");
    (void)shell.post([&shell, label] { reload(shell, label); });
  }
}

void forget_page_beats(Shell& shell) {
  if (const auto state = shell.state<AppState>()) state->beats.set({});
}

}  // namespace eg
