#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/private_file.h"

namespace zv {
namespace {

Result<> writeAllTo(int fd, const std::string& path, std::string_view content) {
  while (!content.empty()) {
    ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return failErrno("write", path, errno);
    }
    if (n == 0) return failErrno("write", path, EIO);
    content.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace

Result<> createPrivateFile(const std::string& path, std::string_view content) {
  // O_EXCL refuses any existing entry, and with O_CREAT it never follows a
  // final symbolic link; O_NOFOLLOW says the same for kernels that need it.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return failErrno("open", path, errno);
  Result<> written = writeAllTo(fd, path, content);
  // A lost key after its public half has been published cannot be made
  // again, so the content goes to the device before the call succeeds.
  if (written && ::fsync(fd) != 0) written = failErrno("fsync", path, errno);
  if (::close(fd) != 0 && written) written = failErrno("close", path, errno);
  if (!written) ::unlink(path.c_str());
  return written;
}

Result<std::string> readSmallFile(const std::string& path, std::size_t maxBytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return failErrno("open", path, errno);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return failErrno("stat", path, err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail("open " + path + ": not a regular file");
  }
  std::string content;
  // Reserved up front so that no partial copy of a secret is left behind in
  // memory freed by a reallocation.
  content.reserve(maxBytes);
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return failErrno("read", path, err);
    }
    if (n == 0) break;
    // Counted as read, not as stat said: the file may grow meanwhile.
    if (content.size() + static_cast<size_t>(n) > maxBytes) {
      ::close(fd);
      return fail("read " + path + ": file is larger than " + std::to_string(maxBytes) + " bytes");
    }
    content.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return content;
}

}  // namespace zv
