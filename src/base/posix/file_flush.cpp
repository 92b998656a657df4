// Flushed writes on POSIX systems: fsync on the file and on its folder.
#include "base/file_flush.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace eg {
namespace {

// Bytes pass through a loop that outlasts short writes, then fsync, then close; a failure in any
// of them gives false.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    // A signal came before any byte was taken, so the same bytes are offered again.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    // After 4096 of 10000 bytes, the next pass offers the other 5904.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

bool write_flushed_file(const std::filesystem::path& file, std::string_view bytes) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool written = write_all(fd, bytes) && ::fsync(fd) == 0;
  // close stands first so that the descriptor is released even after a failed write or fsync.
  return ::close(fd) == 0 && written;
}

void flush_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace eg
