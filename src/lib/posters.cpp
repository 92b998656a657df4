// Taking, keeping and finding the wallpaper pages' posters.
#include "lib/posters.h"

#include <memory>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "data/data_cache.h"
#include "lib/app_state.h"

namespace eg {
namespace {

// A page that pauses and resumes all day is pictured once a minute at most.
constexpr auto poster_every = std::chrono::minutes(1);

struct Due {
  std::string label;
  Rect monitor;
};

// The wallpaper pages worth picturing now; marks them as taken.
std::vector<Due> due_pages(AppState& state) {
  const WallSet walls = state.walls.get();
  const auto now = std::chrono::steady_clock::now();
  std::vector<Due> due;
  state.posters.with([&](PosterLog& log) {
    for (std::size_t n = 0; n < walls.labels.size() && n < walls.rects.size(); ++n) {
      const std::string& label = walls.labels[n];
      // A page that never drew would leave a blank picture in place of a good one.
      if (!log.drawn.contains(label)) continue;
      const auto taken = log.taken.find(label);
      if (taken != log.taken.end() && now - taken->second < poster_every) continue;
      log.taken[label] = now;
      due.push_back({label, walls.rects[n]});
    }
    log.in_flight += due.size();
  });
  return due;
}

// Writing may wait on the disk: never on the UI thread. A refused folder (a
// planted link, another user's) is told in the log; the picture is dropped.
void keep_poster(Shell& shell, std::filesystem::path cache, std::filesystem::path file,
                 std::string png, std::function<void()> finished) {
  auto write = [&shell, cache = std::move(cache), file = std::move(file), png = std::move(png),
                finished = std::move(finished)] {
    if (!png.empty()) {
      if (auto kept = store_cached_body(cache, file, png); !kept)
        shell.log_event(LogKind::error, "poster not kept: " + kept.error());
    }
    finished();
  };
  try {
    std::thread(write).detach();
  } catch (const std::system_error&) {
    write();  // no thread to be had: late is better than never
  }
}

}  // namespace

std::filesystem::path poster_path(const std::filesystem::path& cache, const Rect& monitor) {
  return cache / "posters" /
         (std::to_string(monitor.width) + "x" + std::to_string(monitor.height) + ".png");
}

std::optional<PosterFile> poster_for(const Shell& shell, const Rect& monitor) {
  const auto cache = shell.cache_dir();
  if (!cache) return std::nullopt;
  std::filesystem::path file = poster_path(*cache, monitor);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  return PosterFile{std::move(file), monitor.width, monitor.height};
}

void page_drawn(Shell& shell, const std::string& label) {
  shell.remove_poster(label);
  if (const auto state = shell.state<AppState>())
    state->posters.with([&](PosterLog& log) { log.drawn.insert(label); });
}

void forget_drawn_pages(Shell& shell) {
  if (const auto state = shell.state<AppState>())
    state->posters.with([](PosterLog& log) { log.drawn.clear(); });
}

namespace {

// One picture is kept or given up; the last one lets the waiting go on.
void picture_ended(Shell& shell, AppState& state) {
  std::vector<std::function<void()>> waiting;
  state.posters.with([&](PosterLog& log) {
    if (log.in_flight > 0 && --log.in_flight == 0) waiting.swap(log.waiting);
  });
  for (auto& go_on : waiting) (void)shell.post(std::move(go_on));
}

// `done` runs once no picture is in flight, those of an earlier pause
// included: a quit must not cut a write short.
void when_pictures_kept(AppState& state, std::function<void()> done) {
  if (!done) return;
  bool now = false;
  state.posters.with([&](PosterLog& log) {
    if (log.in_flight == 0)
      now = true;
    else
      log.waiting.push_back(done);
  });
  if (now) done();
}

}  // namespace

void take_posters(Shell& shell, std::function<void()> done) {
  const auto state = shell.state<AppState>();
  const auto cache = shell.cache_dir();
  if (!state || !cache) {
    if (done) done();
    return;
  }
  for (const Due& page : due_pages(*state)) {
    auto finished = [&shell, state] { picture_ended(shell, *state); };
    shell.capture_page(page.label,
                       [&shell, cache = *cache, file = poster_path(*cache, page.monitor),
                        finished](std::optional<std::string> png) {
                         keep_poster(shell, cache, file, png.value_or(std::string()), finished);
                       });
  }
  when_pictures_kept(*state, std::move(done));
}

}  // namespace eg
