// The system's status and mode bits turned into the platform's own types and
// back, for the POSIX sources of the platform only.
#pragma once

#include <sys/stat.h>

#include <cstdint>

#include "platform/file_status.h"

namespace zv {

static_assert(kSetUserId == S_ISUID && kSetGroupId == S_ISGID && kSticky == S_ISVTX);
static_assert(kAccessPermissions == (S_IRWXU | S_IRWXG | S_IRWXO));

inline FileKind fileKindOf(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::kRegular;
  if (S_ISDIR(mode)) return FileKind::kFolder;
  if (S_ISLNK(mode)) return FileKind::kSymbolicLink;
  return FileKind::kOther;
}

inline Permissions permissionsOf(mode_t mode) {
  return static_cast<Permissions>(mode) & kAllPermissions;
}

// mode_t is 16 bits on a Mac: only the 07777 bits go through.
inline mode_t modeOf(Permissions permissions) {
  return static_cast<mode_t>(permissions & kAllPermissions);
}

inline FileStatus fileStatusOf(const struct stat& st) {
  return FileStatus{
      .kind = fileKindOf(st.st_mode),
      .permissions = permissionsOf(st.st_mode),
      .size = static_cast<std::uint64_t>(st.st_size),
      // dev_t is a signed 32-bit number on a Mac; widened the same way each
      // time, equal devices stay equal.
      .identity = {.device = static_cast<std::uint64_t>(st.st_dev),
                   .inode = static_cast<std::uint64_t>(st.st_ino)},
  };
}

}  // namespace zv
