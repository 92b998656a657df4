// Figures for the Windows build's packed pages, read from emberglow.exe: how
// much of the file they take, how long the table takes to build and what one
// lookup costs. Pages are stored as they are, so a lookup hands out a pointer
// into the mapped image; there is nothing to unpack.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "lib/page_files.h"
#include "platform/windows/webview2/page_resources.h"

namespace {

using Clock = std::chrono::steady_clock;

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: page_lookup_bench <emberglow.exe>\n");
    return 2;
  }
  const std::filesystem::path exe = argv[1];
  HMODULE module = LoadLibraryExW(exe.c_str(), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (!module) {
    std::fprintf(stderr, "cannot load %s\n", argv[1]);
    return 1;
  }
  const auto start = Clock::now();
  const auto files = eg::win32::load_page_files(module);
  const auto table_time = Clock::now() - start;

  std::size_t stored = 0;
  for (const auto& file : files) stored += file.stored.size();
  std::printf("emberglow.exe: %ju bytes, of which %zu page files: %zu bytes\n",
              static_cast<std::uintmax_t>(std::filesystem::file_size(exe)), files.size(), stored);
  std::printf("page table from the resources: %.1f us\n", micros(table_time));

  constexpr int rounds = 10000;
  std::printf("%-48s %10s %14s\n", "request", "bytes", "lookup (us)");
  for (const auto& file : files) {
    const std::string request(file.path);
    std::size_t touched = 0;
    const auto lookup_start = Clock::now();
    for (int i = 0; i < rounds; ++i) {
      const eg::PackedFile* found = eg::find_page_file(files, request);
      touched += found ? found->stored.size() : 0;
    }
    const double each = micros(Clock::now() - lookup_start) / rounds;
    std::printf("%-48s %10zu %14.3f\n", request.c_str(), touched / rounds, each);
  }
  FreeLibrary(module);
  return 0;
}
