#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/file_copy.h"

namespace zv {
namespace {

constexpr size_t kBufferSize = 1 << 20;

Result<> copyByBuffer(int in, int out, const std::string& source, const std::string& destination) {
  std::unique_ptr<char[]> buf(new char[kBufferSize]);
  for (;;) {
    ssize_t n = ::read(in, buf.get(), kBufferSize);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failErrno("read", source, errno);
    }
    if (n == 0) return {};
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buf.get() + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return failErrno("write", destination, errno);
      }
      if (w == 0) return failErrno("write", destination, EIO);
      done += w;
    }
  }
}

}  // namespace

Result<> copyStream(int in, int out, const std::string& source, const std::string& destination) {
#ifdef __linux__
  // In-kernel copy first; it leaves both offsets where it stopped, so the
  // buffered loop below finishes whatever it could not do (other file
  // systems, files that report a size they do not have).
  for (;;) {
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t{1} << 30, 0);
    if (n > 0) continue;
    if (n == 0) break;
    int err = errno;
    if (err == EINTR) continue;
    if (err == EXDEV || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == EPERM ||
        err == EBADF || err == ETXTBSY) {
      break;
    }
    return failErrno("copy " + source + " to", destination, err);
  }
#endif
  return copyByBuffer(in, out, source, destination);
}

Result<> flushToDevice(int fd, const std::string& path) {
#ifdef __APPLE__
  if (::fcntl(fd, F_FULLFSYNC) == 0) return {};
  // Some file systems (network shares, some external drives) cannot do a
  // full flush; an ordinary one is the best they offer.
  if (errno != ENOTSUP && errno != ENOTTY && errno != EINVAL)
    return failErrno("flush", path, errno);
#endif
  if (::fsync(fd) != 0) return failErrno("flush", path, errno);
  return {};
}

}  // namespace zv
