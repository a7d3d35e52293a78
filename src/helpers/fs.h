// Copying a folder tree or one file: contents and mode bits only.
#pragma once

#include <string>

#include "platform/error.h"

namespace zv::helpers {

// Copies the folder `source` (links followed) to `destination`, where nothing
// may exist yet. Missing parents are made; folders get the source folder's
// mode less the creation mask, files their source's exact mode. Symbolic
// links inside the tree are left out. The first failure ends the copy and
// nothing is undone.
Result<> CopyDir(const std::string& source, const std::string& destination);

// Copies one regular file over `destination` (created or truncated), flushes
// it to the device, then gives it the source's mode bits.
Result<> CopyFile(const std::string& source, const std::string& destination);

}  // namespace zv::helpers
