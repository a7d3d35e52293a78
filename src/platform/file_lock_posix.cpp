#include <sys/file.h>

#include <cerrno>

#include "platform/file_lock.h"
#include "platform/system_error.h"

namespace zv {

Result<File> FileLock::open(const std::string& path, Permissions permissions) {
  // flock, not fcntl: its lock belongs to the open handle, so two handles of
  // one process exclude each other too, and the handle is never inherited by
  // started programs (File opens close-on-exec), which would keep it held.
  return File::open(path, {.access = FileAccess::kReadWrite,
                           .create = true,
                           .noFollow = true,
                           .nonBlocking = true,
                           .mode = permissions});
}

Result<FileLock> FileLock::acquire(const std::string& path, Permissions permissions) {
  auto file = open(path, permissions);
  if (!file) return std::unexpected(file.error());
  while (::flock(file->descriptor(), LOCK_EX) != 0) {
    if (errno != EINTR) return failErrno("flock", path, errno);
  }
  return FileLock(std::move(*file));
}

Result<std::optional<FileLock>> FileLock::tryAcquire(const std::string& path,
                                                     Permissions permissions) {
  auto file = open(path, permissions);
  if (!file) return std::unexpected(file.error());
  while (::flock(file->descriptor(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return std::optional<FileLock>();
    if (errno != EINTR) return failErrno("flock", path, errno);
  }
  return std::optional<FileLock>(FileLock(std::move(*file)));
}

}  // namespace zv
