// How much room a volume has left for the launcher's files.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"

namespace zv {

// The bytes that an unprivileged process may still write on the volume that
// holds `path`, which must exist. Errors read "statvfs PATH: ...".
Result<std::uint64_t> freeSpace(const std::string& path);

// The bytes that removing `path` with everything below it gives back to its
// volume: the blocks of its folders and of its files that have no other name.
// Links are counted as links, never followed. Errors read "OP PATH: ...".
Result<std::uint64_t> spaceFreedByRemoving(const std::string& path);

}  // namespace zv
