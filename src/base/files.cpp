// Whole-file reads and writes through the standard streams, which take wide
// paths on every platform.
#include "base/files.h"

#include "base/file_flush.h"

#include <fstream>
#include <system_error>

namespace eg {

std::optional<std::string> read_whole_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;

  // The size is only a hint: one allocation and one read in the usual case,
  // and a file that grows meanwhile is still read to its end.
  std::error_code ec;
  const auto hint = std::filesystem::file_size(file, ec);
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

bool replace_file(const std::filesystem::path& file, std::string_view bytes,
                  std::string_view suffix, Leftover leftover, Durability durability) {
  auto temporary = file;
  temporary += suffix;
  std::error_code ec;
  const bool written = durability == Durability::flushed ? write_flushed_file(temporary, bytes)
                                                         : write_whole_file(temporary, bytes);
  if (written) {
    std::filesystem::rename(temporary, file, ec);
    if (!ec) {
      if (durability == Durability::flushed) flush_folder(file.parent_path());
      return true;
    }
  }
  if (leftover == Leftover::remove) std::filesystem::remove(temporary, ec);
  return false;
}

}  // namespace eg
