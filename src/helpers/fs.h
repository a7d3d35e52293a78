// Copying a folder tree or one file: contents and permission bits only.
#pragma once

#include <string>

#include "base/error.h"

namespace zv::helpers {

// Copies the folder `source` (links followed) to `destination`, where nothing
// may exist yet. A destination that is the source or lies inside it, however
// it is spelt, is refused before anything is made. Missing parents are made;
// folders get the source folder's permissions less the creation mask, files
// their source's exact permissions. Only folders and regular files are
// copied: symbolic links, named pipes, sockets and devices inside the tree
// are left out. The first failure ends the copy and nothing is undone.
Result<> CopyDir(const std::string& source, const std::string& destination);

// Copies one regular file (anything else is refused) over `destination` (created or truncated),
// flushes it to the device, then gives it the source's permission bits.
Result<> CopyFile(const std::string& source, const std::string& destination);

}  // namespace zv::helpers
