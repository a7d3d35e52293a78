#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_copy.h"
#include "platform/file_copy_buffered.h"
#include "platform/system_error.h"

namespace zv {

Result<> copyStream(File& in, File& out) {
  return copyByBuffer(in, out);
}

Result<> flushToDevice(File& file) {
  // An ordinary fsync leaves the data in the drive's own cache.
  if (::fcntl(file.descriptor(), F_FULLFSYNC) == 0) return {};
  // Some file systems (network shares, some external drives) cannot do a
  // full flush, and say so with differing errors; an ordinary flush is the
  // best they offer, and its own failure is the one that counts.
  if (::fsync(file.descriptor()) != 0) return failErrno("flush", file.path(), errno);
  return {};
}

}  // namespace zv
