// What an update archive holds, read with the ZIP library without unpacking
// it: the names a launcher writes at the top of its target folder, and the
// content of one entry.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/error.h"

namespace zv::tool {

// The first elements of the paths the launcher's extraction writes (names
// cleaned, entries it leaves out skipped), once each, in byte order.
Result<std::vector<std::string>> topLevelNames(const std::string& archive);

// The content the launcher's extraction gives the file at `path` (below the
// target), from the last entry of that path; one of more than `limit` bytes is
// refused. Fails when no entry has that path.
Result<std::string> readArchiveEntry(const std::string& archive, const std::string& path,
                                     std::size_t limit);

}  // namespace zv::tool
