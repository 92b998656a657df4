// Benchmark: a cache hit of fetch_wall_data against reading the same file and
// parsing it with the same JSON reader, for a 1 MB and an 8 MB document.
// Prints figures; never fails.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/files.h"
#include "data/data_source.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// A document shaped like the wallpaper's round files: rounds of samples with
// positions, angles and a few events, grown until it reaches `bytes`.
std::string make_document(std::size_t bytes) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> coordinate(-3000, 3000);
  eg::Json rounds = eg::Json::array();
  std::string text;
  while (text.size() < bytes) {
    eg::Json samples = eg::Json::array();
    for (int i = 0; i < 200; ++i)
      samples.push_back({std::lround(coordinate(random)), std::lround(coordinate(random)),
                         std::lround(coordinate(random) / 10),
                         std::lround(coordinate(random) / 20)});
    rounds.push_back({{"match", "m" + std::to_string(rounds.size())},
                      {"side", rounds.size() % 2 ? "t" : "ct"},
                      {"kills", {12, 57, 140}},
                      {"death", nullptr},
                      {"s", std::move(samples)}});
    if (rounds.size() % 8 == 0) text = eg::Json{{"v", 1}, {"rounds", rounds}}.dump();
  }
  return text;
}

// The plain way to read a file and parse it, as a caller without the cache would.
eg::Json read_and_parse(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  in.seekg(0, std::ios::end);
  std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return eg::Json::parse(bytes);
}

template <class F>
double milliseconds(F&& f) {
  const auto start = Clock::now();
  f();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void bench(const fs::path& root, const std::string& path, std::size_t bytes, int runs) {
  const auto text = make_document(bytes);
  const auto file = root / path;
  fs::create_directories(file.parent_path());
  eg::write_whole_file(file, text);  // just written: fresh

  const eg::DataSource no_network{
      []() -> eg::HttpClient& { throw std::logic_error("a cache hit must not download"); },
      "https://unused.invalid/wall/data/"};
  std::vector<double> hit, plain;
  std::size_t checksum = 0;
  const auto time_hit = [&] {
    eg::Result<eg::Json> value;
    const double ms = milliseconds([&] { value = eg::fetch_wall_data(root, path, no_network); });
    checksum += value->size();
    return ms;  // the value is freed outside the timed part
  };
  const auto time_plain = [&] {
    eg::Json value;
    const double ms = milliseconds([&] { value = read_and_parse(file); });
    checksum += value.size();
    return ms;
  };
  for (int i = 0; i < runs + 1; ++i) {
    // Both sides run under the same cache and load conditions, in turns
    // whose order alternates; the first pair only warms up.
    double h, p;
    if (i % 2) {
      h = time_hit();
      p = time_plain();
    } else {
      p = time_plain();
      h = time_hit();
    }
    if (i == 0) continue;
    hit.push_back(h);
    plain.push_back(p);
  }
  const double h = median(hit);
  const double p = median(plain);
  std::printf("%-22s %8.2f MB   hit %8.2f ms   read+parse %8.2f ms   hit/read+parse %.3f  (%zu)\n",
              path.c_str(), text.size() / 1e6, h, p, h / p, checksum % 10);
}

}  // namespace

int main() {
  const auto root = fs::temp_directory_path() / ("emberglow-bench-" + std::to_string(::getpid()));
  std::printf("cache hit vs reading the file and parsing it (median of runs)\n");
  bench(root, "p/1/de_bench_1mb.json", 1 << 20, 41);
  bench(root, "p/1/de_bench_8mb.json", 8 << 20, 15);
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
