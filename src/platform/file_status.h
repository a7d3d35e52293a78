// What the file system says about an entry, in the platform's own terms:
// callers above the platform never see the system's status structure, its
// mode bits or its type macros.
#pragma once

#include <cstdint>

namespace zv {

enum class FileKind {
  kRegular,
  kFolder,
  kSymbolicLink,
  kOther,  // a named pipe, a socket or a device
};

// The 07777 bits of an entry: read, write and execute for its owner, its
// group and others (0777), with set-user-ID, set-group-ID and sticky above.
using Permissions = std::uint32_t;

inline constexpr Permissions kAccessPermissions = 0777;
inline constexpr Permissions kSetUserId = 04000;
inline constexpr Permissions kSetGroupId = 02000;
inline constexpr Permissions kSticky = 01000;
inline constexpr Permissions kAllPermissions = 07777;
inline constexpr Permissions kAnyExecute = 0111;

// Which entry a path leads to: two paths lead to the same entry when their
// identities are equal, however they are spelt.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;

  bool operator==(const FileIdentity&) const = default;
};

struct FileStatus {
  FileKind kind = FileKind::kOther;
  Permissions permissions = 0;
  std::uint64_t size = 0;  // in bytes
  FileIdentity identity;
};

}  // namespace zv
