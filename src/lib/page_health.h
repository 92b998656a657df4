// What the wallpaper pages tell the program about their own picture (alive,
// hidden, context lost, drawing without WebGL, asking to be loaded again),
// and the check that loads anew a page that should play but stopped drawing.
#pragma once

#include <chrono>
#include <string>

#include "lib/app_state.h"
#include "lib/shell.h"

namespace eg {

// A page that should play and has not beaten for this long is loaded anew.
// It beats at most every 5 s, so this allows for two beats lost to a stall.
inline constexpr auto beat_silence_limit = std::chrono::seconds(15);
// Longest text of a page's own that goes into the log.
inline constexpr std::size_t page_text_limit = 200;

// The `page_health` notice of window `label`: {"what": "alive" | "hidden" |
// "lost" | "restored" | "no_webgl" | "reload", "frames": number, "why": text};
// only "what" is required, unknown values are ignored. UI thread.
void page_health(Shell& shell, const std::string& label, const Json& args);

// Whether `beat` says its page stalled at `now`, given whether the page
// should play now; the time it began to play again counts as a beat.
bool page_stalled(PageBeat& beat, bool should_play, std::chrono::steady_clock::time_point now);

// Loads anew every wallpaper page that should play (not paused, its monitor
// not covered, its window shown) and stalled; logs why. Any thread.
void check_page_beats(Shell& shell, std::chrono::steady_clock::time_point now);

// Forgets every page's beats: the windows are being made anew. Any thread.
void forget_page_beats(Shell& shell);

}  // namespace eg
