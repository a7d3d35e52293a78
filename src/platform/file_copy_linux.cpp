#include <unistd.h>

#include <cerrno>

#include "platform/file_copy.h"
#include "platform/file_copy_buffered.h"
#include "platform/system_error.h"

namespace zv {

Result<> copyStream(File& in, File& out) {
  // In-kernel copy first; it leaves both offsets where it stopped, so the
  // buffered loop finishes whatever it could not do (other file systems,
  // files that report a size they do not have).
  for (;;) {
    ssize_t n = ::copy_file_range(in.descriptor(), nullptr, out.descriptor(), nullptr,
                                  std::size_t{1} << 30, 0);
    if (n > 0) continue;
    if (n == 0) break;
    int err = errno;
    if (err == EINTR) continue;
    if (err == EXDEV || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == EPERM ||
        err == EBADF || err == ETXTBSY) {
      break;
    }
    return failErrno("copy " + in.path() + " to", out.path(), err);
  }
  return copyByBuffer(in, out);
}

Result<> flushToDevice(File& file) {
  if (::fsync(file.descriptor()) != 0) return failErrno("flush", file.path(), errno);
  return {};
}

}  // namespace zv
