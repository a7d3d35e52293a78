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

// Unpacks `archive` for `target` into a new staging folder made directly in
// `target` (see staging.h), and returns that folder: the caller moves its
// content into place once the whole archive is unpacked. The archive and
// `kept` are guarded as though the entries were written into `target`
// itself. A failed extraction removes the staging folder again, so nothing
// half-unpacked is left where a listing of `target` would find it.
Result<std::string> extractToStaging(const std::string& archive, const std::string& target,
                                     const std::vector<KeptPath>& kept = {});

}  // namespace zv
