// Whole-file reads and writes through the standard streams, which take wide
// paths on every platform.
#include "base/files.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <random>
#include <system_error>

namespace eg {

namespace {

// A name no other write of this process or another one picks: 64 random bits
// drawn once, then a counter.
std::string unique_part() {
  static const std::uint64_t seed = [] {
    std::random_device device;
    return (std::uint64_t{device()} << 32) ^ device();
  }();
  static std::atomic<std::uint64_t> counter{0};
  char text[17];
  std::snprintf(text, sizeof text, "%016llx",
                static_cast<unsigned long long>(seed + counter.fetch_add(1)));
  return text;
}

}  // namespace

std::optional<std::string> read_whole_file(const std::filesystem::path& file, std::uint64_t limit) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;

  // The size is only a hint: one allocation and one read in the usual case,
  // and a file that grows meanwhile is still read to its end (or the limit).
  std::error_code ec;
  const auto hint = std::filesystem::file_size(file, ec);
  if (!ec && hint > limit) return std::nullopt;
  std::string bytes;
  if (!ec) bytes.resize(static_cast<std::size_t>(hint));
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  if (in.bad()) return std::nullopt;
  if (in) {
    char chunk[4096];
    do {
      in.read(chunk, sizeof chunk);
      bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
      if (bytes.size() > limit) return std::nullopt;
    } while (in);
    if (in.bad()) return std::nullopt;
  }
  return bytes;
}

bool write_whole_file(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return !out.fail();
}

Status replace_file(const std::filesystem::path& file, std::string_view bytes,
                    std::string_view suffix, Durability durability) {
  auto temporary = file;
  temporary += "." + unique_part();
  temporary += suffix;
  if (!write_new_file(temporary, bytes, durability))
    return std::unexpected("cannot write " + temporary.filename().string());
  if (auto renamed = rename_over(temporary, file); !renamed) {
    std::error_code ec;
    std::filesystem::remove(temporary, ec);
    return std::unexpected("cannot replace " + file.filename().string() + ": " + renamed.error());
  }
  if (durability == Durability::flushed) flush_folder(file.parent_path());
  return {};
}

}  // namespace eg
