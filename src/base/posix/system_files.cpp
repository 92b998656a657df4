// File calls on POSIX systems: exclusive creation without following links,
// fsync on the file and on its folder, and private folders walked down one
// handle at a time, so that no name on the way is looked up twice.
#include "base/system_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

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

// Exclusive and without following: a name planted there is never written through.
constexpr int new_file_flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

// Writes all of `bytes` to `fd` (flushed when asked) and closes it; 0, or the
// error of the step that failed.
int write_and_close(int fd, std::string_view bytes, Durability durability) {
  bool written = write_all(fd, bytes);
  if (written && durability == Durability::flushed) written = ::fsync(fd) == 0;
  int error = written ? 0 : (errno ? errno : EIO);
  if (::close(fd) != 0 && error == 0) error = errno;
  return error;
}

// An open descriptor, closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

std::unexpected<std::string> refused(const std::filesystem::path& where, std::string_view why) {
  return std::unexpected(where.string() + ": " + std::string(why));
}

std::unexpected<std::string> failed(const std::filesystem::path& where, int error) {
  return refused(where, std::strerror(error));
}

bool others_may_write(mode_t mode) { return (mode & (S_IWGRP | S_IWOTH)) != 0; }

// The folder behind `fd` must be the user's and closed to others; one of the
// user's own that others may enter is tightened first.
Status claim_folder(int fd, const std::filesystem::path& shown) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return failed(shown, errno);
  if (!S_ISDIR(info.st_mode)) return refused(shown, "not a folder");
  if (info.st_uid != ::geteuid()) return refused(shown, "belongs to another user");
  if ((info.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0 && others_may_write(info.st_mode))
    return refused(shown, "writable by others");
  return {};
}

enum class Links { followed, refused };

// Opens (making it first when missing) the folder `name` inside `parent`.
Result<Descriptor> open_folder_at(int parent, const std::string& name, Links links,
                                  const std::filesystem::path& shown) {
  if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) return failed(shown, errno);
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (links == Links::refused ? O_NOFOLLOW : 0);
  Descriptor folder(::openat(parent, name.c_str(), flags));
  if (!folder.valid()) {
    if (errno == ELOOP || errno == ENOTDIR) return refused(shown, "a link or not a folder");
    return failed(shown, errno);
  }
  if (auto claimed = claim_folder(folder.get(), shown); !claimed)
    return std::unexpected(claimed.error());
  return folder;
}

// The root itself, opened from the folder above it. That folder (such as
// ~/.cache) is the user's own ground: it is made when missing, never changed.
// A link at the root's place is followed only when nobody else can have put
// it there (the user may keep the folder elsewhere); the folder it leads to is
// held to the same rules as every other.
Result<Descriptor> open_root(std::filesystem::path root) {
  root = root.lexically_normal();
  if (!root.has_filename()) root = root.parent_path();
  const auto above = root.parent_path();
  std::error_code ec;
  std::filesystem::create_directories(above, ec);
  Descriptor parent(::open(above.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent.valid()) return failed(above, errno);
  struct stat info {};
  if (::fstat(parent.get(), &info) != 0) return failed(above, errno);
  const bool users_own = info.st_uid == ::geteuid() && !others_may_write(info.st_mode);
  return open_folder_at(parent.get(), root.filename().string(),
                        users_own ? Links::followed : Links::refused, root);
}

Result<Descriptor> open_private_folders(const std::filesystem::path& root,
                                        const std::filesystem::path& folder) {
  const auto below = folder.lexically_normal().lexically_relative(root.lexically_normal());
  if (below.empty() || *below.begin() == "..") return refused(folder, "outside " + root.string());
  auto at = open_root(root);
  if (!at) return at;
  auto path = root;
  for (const auto& part : below) {
    if (part == "." || part.empty()) continue;
    path /= part;
    at = open_folder_at(at->get(), part.string(), Links::refused, path);
    if (!at) return at;
  }
  return at;
}

}  // namespace

bool write_new_file(const std::filesystem::path& file, std::string_view bytes,
                    Durability durability) {
  const int fd = ::open(file.c_str(), new_file_flags, 0600);
  if (fd < 0) return false;
  if (write_and_close(fd, bytes, durability) != 0) {
    (void)::unlink(file.c_str());
    return false;
  }
  return true;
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

Status make_private_folders(const std::filesystem::path& root,
                            const std::filesystem::path& folder) {
  auto opened = open_private_folders(root, folder);
  if (!opened) return std::unexpected(opened.error());
  return {};
}

Status replace_private_file(const std::filesystem::path& root, const std::filesystem::path& file,
                            std::string_view temporary_name, std::string_view bytes,
                            Durability durability) {
  const auto folder = open_private_folders(root, file.parent_path());
  if (!folder) return std::unexpected(folder.error());
  const int at = folder->get();
  const std::string name = file.filename().string();
  const std::string temporary(temporary_name);
  const auto shown = file.parent_path() / temporary;

  const int fd = ::openat(at, temporary.c_str(), new_file_flags, 0600);
  if (fd < 0) return failed(shown, errno);
  if (const int error = write_and_close(fd, bytes, durability); error != 0) {
    (void)::unlinkat(at, temporary.c_str(), 0);
    return failed(shown, error);
  }
  if (::renameat(at, temporary.c_str(), at, name.c_str()) != 0) {
    const int rename_error = errno;
    (void)::unlinkat(at, temporary.c_str(), 0);
    return failed(file, rename_error);
  }
  if (durability == Durability::flushed) (void)::fsync(at);
  return {};
}

Status append_to_file(const std::filesystem::path& file, std::string_view bytes) {
  // Non-blocking: opening a pipe with no reader fails at once instead of waiting.
  Descriptor out(::open(file.c_str(),
                        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (!out.valid()) return failed(file, errno);
  struct stat info {};
  if (::fstat(out.get(), &info) != 0) return failed(file, errno);
  if (!S_ISREG(info.st_mode)) return refused(file, "not a plain file");
  if (info.st_uid != ::geteuid()) return refused(file, "belongs to another user");
  if (!write_all(out.get(), bytes)) return failed(file, errno ? errno : EIO);
  return {};
}

}  // namespace eg
