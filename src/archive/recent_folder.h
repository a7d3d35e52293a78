// Files made below a folder through the folder the previous file went to,
// kept open: an archive lists a folder's files together, so most entries
// need neither a walk down their path nor a fresh open of each folder on it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/file.h"
#include "platform/folder_beneath.h"

namespace zv {

class RecentFolder {
 public:
  explicit RecentFolder(const FolderBeneath& root) : root_(root) {}

  // As FolderBeneath::createFile on the root. What is kept open was reached
  // without links, and what this writer makes below the root is never a
  // link. A folder that cannot be opened is walked to again from the root,
  // so that the error reads as it always has.
  Result<File> createFile(std::string_view relative, Permissions folderPermissions,
                          Permissions filePermissions);

 private:
  const FolderBeneath& root_;
  std::string heldPath_;  // below the root
  std::optional<FolderBeneath> held_;
};

}  // namespace zv
