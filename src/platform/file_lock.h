// An advisory lock on a file, one holder at a time, between processes and
// between handles within one: the system drops it when its holder ends, so a
// killed holder never leaves it taken.
#pragma once

#include <optional>
#include <string>

#include "base/error.h"
#include "platform/file.h"
#include "platform/file_status.h"

namespace zv {

class FileLock {
 public:
  // Opens `path` (made with `permissions` less the creation mask when it is
  // missing) and waits until this handle holds the lock. What is there and
  // cannot be a lock file is replaced: a folder, a link (dangling or not), a
  // pipe or a socket is removed and a new file made; a regular file of this
  // user's that cannot be opened gets `permissions` back. A regular file of
  // another user's that cannot be opened is left, and refused with "lock file
  // PATH belongs to another user and cannot be written: ...". Other errors
  // read "open PATH: ..." or "flock PATH: ...".
  static Result<FileLock> acquire(const std::string& path, Permissions permissions = 0644);
  // As acquire, but without waiting: nothing when another handle holds the
  // lock.
  static Result<std::optional<FileLock>> tryAcquire(const std::string& path,
                                                    Permissions permissions = 0644);

  FileLock(FileLock&&) noexcept = default;
  FileLock& operator=(FileLock&&) noexcept = default;
  // Releases the lock by closing its handle; the file stays.
  ~FileLock() = default;

 private:
  explicit FileLock(File file) : file_(std::move(file)) {}
  static Result<File> open(const std::string& path, Permissions permissions);

  File file_;
};

}  // namespace zv
