/*
 * Measures space with statvfs and by walking a tree with lstat and fstatat, adding each entry's
 * allocated blocks without following links. Any failing call ends the walk with an errno error
 * naming its operation and path.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/disk_space.h"
#include "platform/paths.h"
#include "platform/system_error.h"

namespace zv {

Result<std::uint64_t> freeSpace(const std::string& path) {
  struct statvfs st {};
  int rc;
  do {
    rc = ::statvfs(path.c_str(), &st);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return failErrno("statvfs", path, errno);
  // f_bavail counts the blocks left to unprivileged processes, in units of f_frsize: 1000 blocks
  // of 4096 bytes give 4096000 bytes.
  return static_cast<std::uint64_t>(st.f_bavail) * static_cast<std::uint64_t>(st.f_frsize);
}

namespace {

std::uint64_t heldBlocks(const struct stat& st) {
  // A file with another name keeps its blocks when this one goes.
  if (!S_ISDIR(st.st_mode) && st.st_nlink > 1) return 0;
  // st_blocks counts 512-byte units whatever the volume's own block size, so 8 blocks are 4096
  // bytes.
  return static_cast<std::uint64_t>(st.st_blocks) * 512;
}

}  // namespace

Result<std::uint64_t> spaceFreedByRemoving(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return failErrno("lstat", path, errno);
  std::uint64_t total = heldBlocks(st);
  // Folders still to list, so that a deep tree holds one descriptor at a time.
  std::vector<std::string> pending;
  if (S_ISDIR(st.st_mode)) pending.push_back(path);
  while (!pending.empty()) {
    const std::string folder = std::move(pending.back());
    pending.pop_back();
    // O_NOFOLLOW makes the open fail if the folder has been replaced by a link since it was
    // listed, so nothing outside the tree is walked.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return failErrno("open", folder, errno);
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
      int e = errno;
      ::close(fd);
      return failErrno("opendir", folder, e);
    }
    // readdir returns null both at the end and on failure, so errno is cleared before each call
    // and checked once the loop ends.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
      std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      struct stat child {};
      if (::fstatat(fd, entry->d_name, &child, AT_SYMLINK_NOFOLLOW) != 0) {
        int e = errno;
        ::closedir(dir);
        return failErrno("lstat", joinPath(folder, name), e);
      }
      total += heldBlocks(child);
      if (S_ISDIR(child.st_mode)) pending.push_back(joinPath(folder, name));
      errno = 0;
    }
    int e = errno;
    ::closedir(dir);
    if (e != 0) return failErrno("readdir", folder, e);
  }
  return total;
}

}  // namespace zv
