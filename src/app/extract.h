// Unpacking an update archive: shared by the launcher's update procedures and
// the release tool, which shows publishers what launchers will unpack.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace zv {

// A path an extraction must not write, and what it is, for the error.
struct KeptPath {
  std::string path;
  std::string what;
};

// Unpacks `archive` below `target`, entry by entry, with the permission bits
// the archive records. Refuses, before writing anything, an archive with an
// entry that would land on the archive itself or on one of `kept`, or below
// them.
Result<> extractArchive(const std::string& archive, const std::string& target,
                        const std::vector<KeptPath>& kept = {});

}  // namespace zv
