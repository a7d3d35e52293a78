#include <sys/file.h>

#include <cerrno>

#include "platform/file_lock.h"
#include "platform/file_system.h"
#include "platform/system_error.h"

namespace zv {
namespace {

// Makes what is at `path`, which could not be opened as a lock file, into
// something that can: a regular file of this user's gets its permissions
// back, and anything else (a folder, a link, a pipe, a socket) goes, so that
// the next open makes a new file. None of them can be a lock anyone holds:
// every holder opened a regular file it may write.
Result<> clearLockPlace(const std::string& path, Permissions permissions, const Error& refusal) {
  auto st = entryStatus(path);
  if (!st) return st.error().isNotFound() ? Result<>() : std::unexpected(st.error());
  if (st->kind != FileKind::kRegular) return removeAll(path);
  // Only its owner may change its permissions; another user's file is not
  // ours to remove.
  if (auto r = changeMode(path, permissions); !r) {
    if (r.error().code != EPERM) return r;
    return fail("lock file " + path +
                " belongs to another user and cannot be written: " + refusal.message);
  }
  return {};
}

}  // namespace

Result<File> FileLock::open(const std::string& path, Permissions permissions) {
  // flock, not fcntl: its lock belongs to the open handle, so two handles of
  // one process exclude each other too, and the handle is never inherited by
  // started programs (File opens close-on-exec), which would keep it held.
  // A second try follows a cleared place; a third, another launcher clearing
  // the same place at once.
  for (int attempt = 0;; ++attempt) {
    auto file = File::open(path, {.access = FileAccess::kReadWrite,
                                  .create = true,
                                  .noFollow = true,
                                  .nonBlocking = true,
                                  .mode = permissions});
    if (file) return file;
    // Without its folder there is no place to clear.
    if (attempt == 2 || file.error().isNotFound()) return std::unexpected(file.error());
    if (auto r = clearLockPlace(path, permissions, file.error()); !r) {
      return std::unexpected(r.error());
    }
  }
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
