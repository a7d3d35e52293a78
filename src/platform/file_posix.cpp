#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/file.h"
#include "platform/file_status_posix.h"
#include "platform/system_error.h"

namespace zv {

Result<File> File::open(const std::string& path, const OpenOptions& options) {
  const bool writes = options.access != FileAccess::kRead;
  int flags = O_CLOEXEC | O_NOCTTY;
  switch (options.access) {
    case FileAccess::kRead:
      flags |= O_RDONLY;
      break;
    case FileAccess::kWrite:
      flags |= O_WRONLY;
      break;
    case FileAccess::kReadWrite:
      flags |= O_RDWR;
      break;
  }
  if (options.create) flags |= O_CREAT;
  // O_EXCL with O_CREAT never follows a final symbolic link; O_NOFOLLOW says
  // the same for systems that want it spelt out.
  if (options.exclusive) flags |= O_EXCL | O_NOFOLLOW;
  if (options.noFollow) flags |= O_NOFOLLOW;
  if (options.nonBlocking) flags |= O_NONBLOCK;
  // What is written is never reached through a link, and opening it never
  // waits: a named pipe would wait for a reader that may never come. Nothing
  // is cut short before it is known to be a regular file.
  if (writes) flags |= O_NOFOLLOW | O_NONBLOCK;
  if (options.truncate && !writes) flags |= O_TRUNC;
  int fd = ::open(path.c_str(), flags, modeOf(options.mode));
  if (fd < 0) return failErrno("open", path, errno);
  File file(fd, path);
  if (!writes) return file;

  struct stat st;
  if (::fstat(fd, &st) != 0) return failErrno("open", path, errno);
  if (!S_ISREG(st.st_mode)) {
    return std::unexpected(errorOf(ErrorKind::kInvalid, "open " + path + ": not a regular file"));
  }
  if (!options.nonBlocking && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    return failErrno("open", path, errno);
  }
  if (options.truncate && ::ftruncate(fd, 0) != 0) return failErrno("open", path, errno);
  return file;
}

File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::size_t> File::read(std::span<char> buffer) {
  for (;;) {
    ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return failErrno("read", path_, errno);
  }
}

Result<std::size_t> File::readAt(std::span<char> buffer, std::int64_t offset) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    ssize_t n = ::pread(fd_, buffer.data() + done, buffer.size() - done,
                        static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return failErrno("read", path_, errno);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

Result<> File::writeAll(std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return failErrno("write", path_, errno);
    }
    // No progress and no error: retrying would spin for ever.
    if (n == 0) return failErrno("write", path_, EIO);
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<FileStatus> File::status() const {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return failErrno("stat", path_, errno);
  return fileStatusOf(st);
}

Result<std::int64_t> File::size() const {
  auto st = status();
  if (!st) return std::unexpected(st.error());
  return static_cast<std::int64_t>(st->size);
}

Result<> File::sync() {
  if (::fsync(fd_) != 0) return failErrno("fsync", path_, errno);
  return {};
}

Result<> File::resize(std::int64_t size) {
  int rc;
  do {
    rc = ::ftruncate(fd_, static_cast<off_t>(size));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return failErrno("truncate", path_, errno);
  return {};
}

Result<> File::seek(std::int64_t offset) {
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0)
    return failErrno("seek", path_, errno);
  return {};
}

Result<> File::close() {
  // The descriptor is released whatever close says; retrying it could close
  // one that another thread has been given meanwhile.
  int rc = ::close(std::exchange(fd_, -1));
  if (rc != 0) return failErrno("close", path_, errno);
  return {};
}

}  // namespace zv
