#include <sys/statvfs.h>

#include <cerrno>

#include "platform/disk_space.h"
#include "platform/system_error.h"

namespace zv {

Result<std::uint64_t> freeSpace(const std::string& path) {
  struct statvfs st {};
  int rc;
  do {
    rc = ::statvfs(path.c_str(), &st);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return failErrno("statvfs", path, errno);
  return static_cast<std::uint64_t>(st.f_bavail) * static_cast<std::uint64_t>(st.f_frsize);
}

}  // namespace zv
