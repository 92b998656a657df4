// File calls on POSIX systems: exclusive creation without following links,
// fsync on the file and on its folder, folders of mode 0700.
#include "base/system_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace eg {
namespace {

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

void make_private_folder(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0700) == 0) return;
  struct stat info {};
  // A link planted in the folder's place is left for the write to fail on.
  if (errno == EEXIST && ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
      (info.st_mode & 077) != 0) {
    (void)::chmod(folder.c_str(), 0700);
  }
}

}  // namespace

bool write_new_file(const std::filesystem::path& file, std::string_view bytes,
                    Durability durability) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool written = write_all(fd, bytes);
  if (written && durability == Durability::flushed) written = ::fsync(fd) == 0;
  written = ::close(fd) == 0 && written;
  if (!written) (void)::unlink(file.c_str());
  return written;
}

Status rename_over(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Open files never stand in a rename's way here.
  std::error_code ec;
  std::filesystem::rename(from, to, ec);
  if (ec) return std::unexpected(ec.message());
  return {};
}

void flush_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

void make_private_folders(const std::filesystem::path& root, const std::filesystem::path& folder) {
  const auto below = folder.lexically_relative(root);
  if (below.empty() || *below.begin() == "..") return;
  std::error_code ec;
  std::filesystem::create_directories(root.parent_path(), ec);  // such as ~/.cache
  make_private_folder(root);
  auto path = root;
  for (const auto& part : below) {
    if (part == ".") continue;
    path /= part;
    make_private_folder(path);
  }
}

}  // namespace eg
