// One entry of a bundle as pack writes it into an archive.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file_system.h"

namespace zv::tool {

struct PackEntry {
  std::string name;    // in the archive; a folder's ends in "/"
  std::string source;  // where its content is read
  bool folder = false;
  Permissions permissions = 0;
  std::uint64_t size = 0;
};

// Unix file types in the high half of the external attributes.
inline constexpr std::uint32_t kUnixFolder = 0040000;
inline constexpr std::uint32_t kUnixFile = 0100000;
// The MS-DOS folder attribute, for readers that look only at the low half.
inline constexpr std::uint32_t kDosFolder = 0x10;

// The external attributes an entry is written with.
inline std::uint32_t externalAttributes(const PackEntry& e) {
  std::uint32_t unixMode = (e.folder ? kUnixFolder : kUnixFile) | e.permissions;
  return (unixMode << 16) | (e.folder ? kDosFolder : 0);
}

}  // namespace zv::tool
